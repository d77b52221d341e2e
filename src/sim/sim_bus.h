#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_lock.h"
#include "sim/rig.h"
#include "sim/virtual_tracker.h"

namespace vlfw::sim {

// The virtual trackers of one channel kind (FTDI or USB library) as a driver library sees them:
// listing, handles, writes, timed reads and plug events. Thread-safe: several threads may call
// at once; waits are condition-variable waits until the next reply or event is due. A timer
// thread moves devices off and back onto the bus and calls the change callback.
class TSimBus {
 public:
  enum TResult { rOk, rNotFound, rBusy, rDead, rInvalidHandle, rInvalidArgument };

  struct TListing {
    std::string Serial;
    std::string Description;
    uint16_t UsbId = 0;
    uint32_t Location = 0;
    void* Handle = nullptr;  // the open handle, if any
  };

  explicit TSimBus(TSimChannel channel);
  ~TSimBus();

  // Takes the rig's devices of this bus's channel. Handles from before die; listeners hear of
  // the change.
  void Load(const TSimRig& rig);
  // Loads the rig named by VLFW_SIM on first use (no devices when unset or invalid; the
  // reason goes to stderr).
  void EnsureLoaded();
  // Why the rig named by VLFW_SIM could not be loaded; empty when it loaded or none is named.
  std::string LoadError();
  // Stops the timer thread and saves every flash image (process exit).
  void Shutdown();
  // Saves every flash image once every other thread of the process is gone, as on Windows when a
  // DLL's exit code runs: a thread ended there may have held the bus lock, so neither it nor the
  // timer thread is waited for.
  void SaveAfterThreadsEnded();
  // Called with no bus lock held, from the timer thread, once per device leaving or coming
  // back and once per Load. Only events after this call are reported. nullptr removes it; once
  // this returns, the old callback is no longer running. The callback must not call back into
  // SetChangeCallback.
  void SetChangeCallback(void (*callback)(void*), void* context);

  // Devices on the bus now, in rig order. Counts as one listing for the description fault.
  // rDead (and nothing) while the library is out (the rig's outages).
  TResult List(std::vector<TListing>& list);

  // By serial text (and USB identifier when given). rNotFound: no such device on the bus;
  // rBusy: already open, here or by another program on the same rig output folder.
  TResult Open(std::string_view serial, std::optional<uint16_t> usbId, void*& handle);
  TResult Close(void* handle);
  TResult SetTimeouts(void* handle, uint32_t readMs, uint32_t writeMs);
  TResult Write(void* handle, const uint8_t* data, uint32_t count, uint32_t& written);
  // Waits up to the handle's read time-out (0: without limit) for `count` bytes, then takes
  // what has come. With `wait` false it takes what is there at once.
  TResult Read(void* handle, uint8_t* buffer, uint32_t count, uint32_t& received, bool wait);
  TResult QueueStatus(void* handle, uint32_t& received);
  TResult Purge(void* handle);

  uint64_t NowMs() const;

 private:
  struct TSlot {
    std::unique_ptr<TVirtualTracker> Tracker;
    uint64_t SeenChanges = 0;
    uint32_t Listings = 0;
    void* OpenHandle = nullptr;
    // With an output folder, programs sharing the rig share its devices: an open takes this
    // lock file, so a second program finds the device busy as it would a real one.
    std::filesystem::path LockFile;
  };
  struct THandle {
    uint64_t Rig;
    size_t Slot;
    uint32_t Generation;
    uint32_t ReadTimeoutMs = 0;
    std::unique_ptr<TFileLock> Lock;
  };

  void StartTimer();
  void TimerLoop();
  void AdvanceAll(uint64_t nowMs);
  THandle* Find(void* handle);
  // The handle's device when the handle is alive: same rig, same stay on the bus.
  TSlot* Live(THandle& h);
  // What a call on an open handle starts with, under mu_: the handle (else rInvalidHandle), the
  // arguments' check (else rInvalidArgument), the bus brought up to now, and the handle's live
  // device (else rDead).
  struct TReached {
    THandle* Handle = nullptr;
    TSlot* Slot = nullptr;
    uint64_t Now = 0;
  };
  TResult Reach(void* handle, bool argumentsValid, TReached& reached);
  // Whether a change to `tracker` must wake the waiters on cv_.
  bool WakeNeeded(const TVirtualTracker& tracker) const;
  // Within one of the rig's outages of this channel: every call fails.
  bool Out(uint64_t nowMs) const;
  void LoadLocked(const TSimRig& rig);
  std::chrono::steady_clock::time_point At(uint64_t ms) const;

  const TSimChannel channel_;
  const std::chrono::steady_clock::time_point epoch_;
  // Guards everything below up to the timer: the callers' threads and the timer thread take it
  // for every call; a Read waits on cv_ with it released.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<TSlot> slots_;
  std::vector<std::pair<uint64_t, uint64_t>> outages_;  // [from, until) in NowMs
  uint64_t advancedMs_ = 0;  // AdvanceAll's last time: the outages that ended by then are told
  uint64_t rig_ = 0;
  bool loaded_ = false;
  std::string loadError_;
  std::unordered_map<void*, std::unique_ptr<THandle>> handles_;
  uint64_t pendingEvents_ = 0;
  bool stop_ = false;
  std::thread timer_;
  // Who waits on cv_, so that a write or a read wakes nobody who has nothing to do: the timer
  // thread's next wake-up (0 while it is awake; it looks again before it waits) and the number
  // of Reads waiting.
  uint64_t timerWakeMs_ = 0;
  int readersWaiting_ = 0;

  // Held while the callback runs; taken before mu_ when both are needed.
  std::mutex callbackMu_;
  uint64_t callbackGeneration_ = 0;  // changed under both locks
  void (*callback_)(void*) = nullptr;
  void* callbackContext_ = nullptr;
};

}  // namespace vlfw::sim
