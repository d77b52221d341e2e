#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/access.h"
#include "device/registry.h"
#include "device/scan_outcome.h"
#include "device/worker_host.h"
#include "platform/open_error.h"
#include "platform/worker_thread.h"

namespace vlfw {

// Why the COM port did not open, for message 86: another program, else the system's words.
std::string PortOpenReason(const TOpenError& error);

// One identification pass on its own thread: lists the devices on the enabled channels, merges
// them with the registry, and identifies each new device (mode, versions, processor id), telling
// application-mode devices to start their bootloader.
//
// Threads: the main thread constructs and Starts it and, once ScanDone is posted, Joins it and
// takes NewDevices, ErrorCode, DeviceErrors, Listed, LastResponse and ElapsedMs; until then they
// are the pass's alone. The pass touches the registry (`known`) only inside Reconcile, under
// `deviceLock`, and logs what it found there only after releasing it.
class TReadVersion {
 public:
  TReadVersion(IWorkerHost& host, IDeviceAccess& devices, TOptions& options, IClock& clock,
               TDevList& known, std::mutex& deviceLock,
               std::function<void(TDevEntry&)> askUpdateToStop);
  ~TReadVersion();

  // Runs Execute on a new thread; `onDone` runs on that thread at its end.
  void Start(std::function<void()> onDone);
  void Join();
  void Detach();
  void Execute();

  // A device whose identification failed: left out of NewDevices, reported on its own.
  struct TDeviceError {
    int32_t SerialNumber = 0;
    TScanOutcome ErrorCode = soNone;
  };

  TDevList NewDevices;
  // The outcome of the pass as a whole; a failure of one device goes to DeviceErrors instead.
  TScanOutcome ErrorCode = soNone;
  std::vector<TDeviceError> DeviceErrors;
  // Every device the pass listed (the COM port: the one that answered), known or new, identified
  // or not.
  std::vector<int32_t> Listed;
  // Channels whose listing failed this pass (the driver library did not answer, the COM port
  // did not open): what is attached there is unknown, not gone.
  std::vector<TChannelKind> Unlisted;
  int32_t LastResponse = 0;
  int32_t ElapsedMs = 0;

 private:
  void Log(TLogKind kind, int32_t device, const std::string& text);
  void ProbeComPort();
  // soNone, or the outcome of this device's failure.
  TScanOutcome IdentifyDevice(TDevEntry& entry);
  void ReadBootloaderInfo(TDevEntry& entry, IChannel& channel);
  bool RequestBootLoader(TDevEntry& entry, IChannel& channel, bool nrf);

  IWorkerHost& host_;
  IDeviceAccess& devices_;
  TOptions& options_;
  IClock& clock_;
  TDevList& known_;
  std::mutex& deviceLock_;
  std::function<void(TDevEntry&)> askUpdateToStop_;
  uint64_t startTick_ = 0;
  TWorkerThread thread_;
};

}  // namespace vlfw
