#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

#include "firmware/version.h"

namespace vlfw {

enum TChannelKind : int { ckFtdi = 0, ckUsb = 1, ckCom = 2 };

class TWriteThread;

// Where a device's update stands, for a summary over all devices.
enum TUpdatePhase : int { upNone, upUpdating, upDone, upFailed };

// Everything the loader knows about one device.
//
// Threads: a scan's thread fills a new record (identity, mode, versions, processor id, the
// channel handles while it probes) before ScanDone hands it to the main thread, which owns it
// from then on. While an update runs, its TWriteThread also writes IsVlbt, StartAddress and the
// channel handles (FtdiHandle, UsbHandle) and reads the rest; the main thread leaves those alone
// until UpdateDone has joined it. Removed and ListedAgain are written by a scan's
// reconciliation under DeviceLock and read by any thread (atomics). WriteThread and Reidentify
// are written by the main thread under DeviceLock and read by it without the lock and by a
// reconciliation under it. Phase belongs to the main thread; the controller keeps each record's
// panel.
struct TDevEntry {
  int32_t SerialNumber = 0;  // -1 when the listed text was not a number
  int16_t UsbDeviceId = 0;   // -1 for FTDI devices, 0 for COM devices
  uint32_t ProcessorId = 0;
  // Asked for its processor id and given none that passed: no layout can be chosen safely.
  bool ProcessorIdLost = false;
  bool BootMode = false;
  bool LoaderStarted = false;
  // It was sent the start command (whatever came back): it may restart into its bootloader.
  bool LoaderStartSent = false;
  // A new record: the registered one it was listed for had been told to start its bootloader
  // since the device was plugged in, so it is not told again (set by a reconciliation).
  bool StartedBefore = false;
  // Set by a scan's reconciliation; cleared only when the device was listed again meanwhile and
  // its update has ended.
  std::atomic<bool> Removed{false};
  // Removed, but the latest pass listed the device again (its update still ran); under DeviceLock.
  std::atomic<bool> ListedAgain{false};
  // The next pass that lists the device while no update runs identifies it afresh, and the new
  // record takes this one's place: a device sent to its bootloader, or one refreshed while it
  // updated.
  bool Reidentify = false;
  bool IsVlbt = false;
  uint32_t StartAddress = 0;
  TUpdatePhase Phase = upNone;          // where its update stands, for the summary over all devices
  TWriteThread* WriteThread = nullptr;  // not owned
  TFirmwareVersion FirmwareVersion;
  TFirmwareVersion BootloaderVersion;
  TChannelKind ChannelKind = ckFtdi;
  void* FtdiHandle = nullptr;
  void* UsbHandle = nullptr;

  TDevEntry() = default;  // the blank record of a COM probe
  TDevEntry(std::string_view serialText, int16_t usbDeviceId, TChannelKind kind);  // a listing
  TDevEntry(int32_t serialNumber, TChannelKind kind);  // the device found on the COM port
  TDevEntry(const TDevEntry&) = delete;
  TDevEntry& operator=(const TDevEntry&) = delete;
};

// A listed serial text as a decimal number: optional sign and digits only, in range; else -1.
int32_t SerialFromText(std::string_view text);

}  // namespace vlfw
