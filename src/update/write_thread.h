#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "device/access.h"
#include "device/worker_host.h"
#include "firmware/image.h"
#include "protocol/frame.h"

namespace vlfw {

struct TPreparedLayout;

// Update error codes.
enum TUpdateError : int32_t {
  ueNone = 0,
  ueImageNotLoaded = 1,
  ueNoLayout = 2,
  ueBlockDoesNotFit = 3,
  ueImageEmpty = 4,
  ueEraseFailed = 5,
  ueWriteFailed = 6,
  ueChannelNotOpened = 7,
  ueNotCompatible = 9,
  ueInterrupted = 10,    // stopped between sectors before every sector was written
  ueFinishNotSent = 11,  // every sector was written, but the finishing request could not be sent
};

// One device's firmware update on its own thread.
class TWriteThread {
 public:
  TWriteThread(IWorkerHost& host, TDeviceAccess& devices, TOptions& options, IClock& clock,
               TDevEntry& device);
  ~TWriteThread();

  void Start(std::function<void()> onDone);
  void Join();
  void Detach();
  // Never throws: an exception that escapes the update ends it as ueImageNotLoaded.
  void Run();
  // Seen between sectors only.
  void RequestTerminate() { terminate_ = true; }
  bool Terminated() const { return terminate_; }

  TDevEntry& Device;
  int32_t ErrorCode = 0;
  uint32_t LastResponse = 0;
  int32_t ElapsedMs = 0;
  // The sector in work when the update ended (for error 10, the first one not written); -1 when
  // it ended before the sectors.
  int32_t Sector = -1;
  bool Succeeded = false;

 private:
  int32_t Elapsed() const;
  void Log(TLogKind kind, const std::string& text);
  bool EraseSector(IChannel& channel, const TPreparedLayout& layout, int sector);
  bool WriteSector(IChannel& channel, const TPreparedLayout& layout, int sector);
  void ShowProgress(uint32_t totalParts);
  void RunSteps();
  void Finish(IChannel& channel);

  IWorkerHost& host_;
  TDeviceAccess& devices_;
  TOptions& options_;
  IClock& clock_;
  TBlockList blocks_;
  TFirmwareVersion loadedImage_;
  uint32_t partSize_ = 512;
  uint32_t partsDone_ = 0;
  TFrameHeader lastHeader_;  // of the last erase or write reply read during the update
  uint64_t startTick_ = 0;
  std::atomic<bool> terminate_{false};
  std::thread thread_;
};

}  // namespace vlfw
