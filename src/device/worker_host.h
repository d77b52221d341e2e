#pragma once
#include <cstdint>
#include <string>

#include "device/entry.h"
#include "firmware/image.h"
#include "log/log.h"

namespace vlfw {

// What a worker thread asks of the main thread. A worker never calls these while it holds
// DeviceLock.
class IWorkerHost {
 public:
  virtual ~IWorkerHost() = default;
  // Logs one line (the worker formatted the text). The line is queued for the main thread, in
  // order with every other worker's; the worker waits only while the queue is full.
  virtual void SyncLog(TLogKind kind, int32_t device, const std::string& text) = 0;
  // Loads the selected image into the caller's record and list, on the calling thread; only the
  // choice of image and the outcome pass through the main thread. On an image block above the
  // limit it returns false and sets `error` to that error's text.
  virtual bool SyncLoadFirmware(TBlockList& blocks, TFirmwareVersion& record,
                                std::string& error) = 0;
  // Sets the panel's progress bar of the device record; only the latest value is shown, without
  // the worker waiting for it.
  virtual void SyncProgress(const TDevEntry& entry, int percent) = 0;
};

}  // namespace vlfw

namespace vlfw {

// An ILog that hands every line to the main thread (the workers' SyncLog).
class TWorkerLog final : public ILog {
 public:
  explicit TWorkerLog(IWorkerHost& host) : host_(host) {}
  void LogDevice(TLogKind kind, int32_t device, const std::string& text) override {
    host_.SyncLog(kind, device, text);
  }

 private:
  IWorkerHost& host_;
};

}  // namespace vlfw
