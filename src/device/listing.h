#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "device/bindings.h"
#include "device/entry.h"

namespace vlfw {

class IClock;
class ILog;

inline constexpr int kFtdiListAttempts = 50;
inline constexpr uint32_t kFtdiListPauseMs = 100;
inline constexpr uint32_t kUsbListPreset = 5;
// More devices than this from one listing is taken as a driver fault, not as a rig of trackers.
inline constexpr uint32_t kMaxListedDevices = 1024;

// Appends one ckFtdi entry per node described exactly "Velistrom". Up to 50 attempts while some
// node has an empty description (100 ms apart through `clock`); driver failures and absurd counts
// log message 37 as an error line without device number, list nothing and return false. Nothing
// (and true) when `lib` is null.
bool EnumFtdiDevices(const TFtdiLibrary* lib, IClock& clock, ILog& log,
                     std::vector<std::unique_ptr<TDevEntry>>& newDevices);

// Appends one ckUsb entry per 25-byte record the USB library fills. Driver failures and counts
// that are absurd or exceed the buffer log message 37, list nothing and return false. Nothing (and
// true) when `lib` is null.
bool EnumUsbDevices(const TUsbLibrary* lib, ILog& log,
                    std::vector<std::unique_ptr<TDevEntry>>& newDevices);

}  // namespace vlfw
