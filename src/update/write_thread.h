#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/access.h"
#include "device/worker_host.h"
#include "firmware/image.h"
#include "platform/worker_thread.h"
#include "protocol/frame.h"
#include "update/update_error.h"

namespace vlfw {

struct TPreparedLayout;

// One device's firmware update on its own thread.
//
// Threads: the main thread constructs it, Starts it and, once its end is posted, Joins it and
// reads the outcome (ErrorCode, LastResponse, ElapsedMs, Sector, ProtectedSectors, Succeeded);
// until then those and the private state are the update thread's alone. RequestTerminate may
// come from any thread (a scan's reconciliation calls it under DeviceLock): `terminate_` is
// atomic and seen between sectors. The main thread publishes and clears Device.WriteThread under
// DeviceLock (see TController); the record's fields are shared as TDevEntry says.
class TWriteThread {
 public:
  TWriteThread(IWorkerHost& host, IDeviceAccess& devices, TOptions& options, IClock& clock,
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
  TUpdateError ErrorCode = ueNone;
  uint32_t LastResponse = 0;
  int32_t ElapsedMs = 0;
  // The sector in work when the update ended (for error 10, the first one not written); -1 when
  // it ended before the sectors.
  int32_t Sector = -1;
  // Sectors an erase or a write of which was answered "protected", in order, each once.
  std::vector<int> ProtectedSectors;
  bool Succeeded = false;

 private:
  int32_t Elapsed() const;
  void Log(TLogKind kind, const std::string& text);
  bool EraseSector(IChannel& channel, const TPreparedLayout& layout, int sector);
  void NoteProtected(int sector);
  bool WriteSector(IChannel& channel, const TPreparedLayout& layout, int sector);
  void ShowProgress(uint32_t totalParts);
  void RunSteps();
  void Finish(IChannel& channel);

  IWorkerHost& host_;
  IDeviceAccess& devices_;
  TOptions& options_;
  IClock& clock_;
  TBlockList blocks_;
  TFirmwareVersion loadedImage_;
  uint32_t partSize_ = 512;
  uint32_t partsDone_ = 0;
  TFrameHeader lastHeader_;  // of the last erase or write reply read during the update
  uint64_t startTick_ = 0;
  std::atomic<bool> terminate_{false};
  TWorkerThread thread_;
};

// The outcome text of ueProtectedSectors: "written except protected sector(s) 11, 12".
std::string ProtectedSectorsText(const std::vector<int>& sectors);

}  // namespace vlfw
