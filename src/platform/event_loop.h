#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/main_thread.h"

namespace vlfw {

// A plain main-thread event loop for vlfw and the tests: queued calls, blocking hand-overs from
// workers and one-shot timers. The thread that calls Run() is the main thread.
class TEventLoop final : public IMainThread {
 public:
  explicit TEventLoop(IClock& clock = SystemClock());
  ~TEventLoop() override;

  void RunSync(const std::function<void()>& fn) override;
  void Post(std::function<void()> fn) override;
  std::unique_ptr<IOneShotTimer> CreateTimer(uint32_t intervalMs,
                                             std::function<void()> onFire) override;

  // Runs until Quit() or until `deadlineMs` (a clock time; 0 = none) passes. Returns false on the
  // deadline.
  bool Run(uint64_t deadlineMs = 0);
  // Runs until `done()` holds after some event, or the deadline passes.
  bool RunUntil(const std::function<bool()>& done, uint64_t deadlineMs = 0);
  void Quit();
  bool OnMainThread() const;

 private:
  class TTimer;
  friend class TTimer;
  struct TTimerSlot {
    TTimer* Timer = nullptr;
    uint64_t DueMs = 0;
  };

  IClock& clock_;
  // Set by each Run/RunUntil, read by workers' RunSync.
  std::atomic<std::thread::id> mainThread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<TTimerSlot> timers_;
  bool quit_ = false;
};

}  // namespace vlfw
