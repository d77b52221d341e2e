// libftd2xx.so stand-in: the nine D2XX functions the loader binds, serving the rig's "ftdi"
// devices, plus the plug-event hook and VlSimLoadRig.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "device/d2xx_api.h"
#include "device/vlusb_api.h"
#include "sim/sim_exports.h"

using namespace vlfw::d2xx;
using vlfw::sim::TSimBus;

namespace {

// Set in a node's Flags when the listed device already has an open handle.
constexpr ULONG kFlagOpened = 1;
constexpr ULONG kTypeFt232R = 5;
// Vendor in the high 16 bits and product in the low 16 bits, 0x0403 and 0x6001, the same pair
// TFtdiTreeDevice uses as its defaults.
constexpr ULONG kVidPid = 0x04036001;

// Every export here works on the bus kept for the scFtdi channel.
TSimBus& Bus() {
  return vlfw::sim::LibraryBus<vlfw::sim::scFtdi>();
}

// The list FT_CreateDeviceInfoList made, for FT_GetDeviceInfoList to return.
struct TSnapshot {
  std::mutex Mu;
  std::vector<TSimBus::TListing> Nodes;
};
// Allocated once and never freed, so no destructor runs for it at exit.
TSnapshot& Snapshot() {
  static TSnapshot* snapshot = new TSnapshot;
  return *snapshot;
}

// A busy device is reported as not opened. A result outside the listed cases falls through to
// FT_OTHER_ERROR.
FT_STATUS Status(TSimBus::TResult r) {
  switch (r) {
    case TSimBus::rOk:
      return FT_OK;
    case TSimBus::rNotFound:
      return FT_DEVICE_NOT_FOUND;
    case TSimBus::rBusy:
      return FT_DEVICE_NOT_OPENED;
    case TSimBus::rDead:
      return FT_IO_ERROR;
    case TSimBus::rInvalidHandle:
      return FT_INVALID_HANDLE;
    case TSimBus::rInvalidArgument:
      return FT_INVALID_PARAMETER;
  }
  return FT_OTHER_ERROR;
}

// Copies `text` into a fixed array, cut to fit, always NUL-terminated.
template <size_t N>
void CopyText(char (&out)[N], const std::string& text) {
  // N - 1 leaves room for the terminator: a 40-character text copied into a 16-byte array keeps
  // its first 15 characters.
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

// Lists the bus outside the lock, then swaps the result into the snapshot. On a failed listing the
// previous snapshot stays and *numDevs is not written.
VLSIM_EXPORT FT_STATUS FT_CreateDeviceInfoList(DWORD* numDevs) {
  return vlfw::sim::Guarded<FT_STATUS>(FT_OTHER_ERROR, [&]() -> FT_STATUS {
    if (numDevs == nullptr) return FT_INVALID_PARAMETER;
    std::vector<TSimBus::TListing> nodes;
    if (const auto listed = Bus().List(nodes); listed != TSimBus::rOk) return Status(listed);
    TSnapshot& s = Snapshot();
    std::lock_guard lock(s.Mu);
    s.Nodes = std::move(nodes);
    *numDevs = static_cast<DWORD>(s.Nodes.size());
    return FT_OK;
  });
}

// Reads the snapshot, not the bus, so the nodes match the count that the last
// FT_CreateDeviceInfoList reported. The caller's array must hold that many nodes.
VLSIM_EXPORT FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs) {
  return vlfw::sim::Guarded<FT_STATUS>(FT_OTHER_ERROR, [&]() -> FT_STATUS {
    if (list == nullptr || numDevs == nullptr) return FT_INVALID_PARAMETER;
    TSnapshot& s = Snapshot();
    std::lock_guard lock(s.Mu);
    for (size_t i = 0; i < s.Nodes.size(); ++i) {
      const auto& from = s.Nodes[i];
      FT_DEVICE_LIST_INFO_NODE& node = list[i];
      // Zeroing first leaves every field that is not set below at zero, including unused tail
      // bytes of the text arrays.
      std::memset(&node, 0, sizeof node);
      // A device counts as opened exactly when its listing carries a handle, and that same handle
      // is passed out in ftHandle.
      node.Flags = from.Handle != nullptr ? kFlagOpened : 0;
      node.Type = kTypeFt232R;
      node.ID = kVidPid;
      node.LocId = from.Location;
      CopyText(node.SerialNumber, from.Serial);
      CopyText(node.Description, from.Description);
      node.ftHandle = from.Handle;
    }
    *numDevs = static_cast<DWORD>(s.Nodes.size());
    return FT_OK;
  });
}

// Only opening by serial number is served. *handle is cleared before any other check, so every
// failure after the null check leaves it null.
VLSIM_EXPORT FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
  return vlfw::sim::Guarded<FT_STATUS>(FT_OTHER_ERROR, [&]() -> FT_STATUS {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (arg == nullptr || flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
    const auto* serial = static_cast<const char*>(arg);
    constexpr size_t kMaxSerial = 64;
    // The scan stops at 64 bytes. A serial that reaches 64 bytes without a NUL is reported as not
    // found instead of being read further.
    const size_t length = strnlen(serial, kMaxSerial);
    if (length == kMaxSerial) return FT_DEVICE_NOT_FOUND;
    return Status(Bus().Open({serial, length}, std::nullopt, *handle));
  });
}

VLSIM_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) {
  return vlfw::sim::Guarded<FT_STATUS>(FT_OTHER_ERROR, [&]() -> FT_STATUS {
    return Status(Bus().SetTimeouts(handle, readTimeout, writeTimeout));
  });
}

// Transmit count and event status are always zero; only the receive count comes from the bus.
VLSIM_EXPORT FT_STATUS FT_GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes,
                                    DWORD* eventStatus) {
  return vlfw::sim::Guarded<FT_STATUS>(FT_OTHER_ERROR, [&]() -> FT_STATUS {
    if (rxBytes == nullptr || txBytes == nullptr || eventStatus == nullptr) {
      return FT_INVALID_PARAMETER;
    }
    *txBytes = 0;
    *eventStatus = 0;
    // Any null output pointer is rejected before anything is written.
    return Status(Bus().QueueStatus(handle, *rxBytes));
  });
}

VLSIM_EXPORT FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead,
                               DWORD* bytesReturned) {
  return vlfw::sim::Guarded<FT_STATUS>(FT_OTHER_ERROR, [&]() -> FT_STATUS {
    if (bytesReturned == nullptr) return FT_INVALID_PARAMETER;
    return Status(
        Bus().Read(handle, static_cast<uint8_t*>(buffer), bytesToRead, *bytesReturned, true));
  });
}

VLSIM_EXPORT FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite,
                                DWORD* bytesWritten) {
  return vlfw::sim::Guarded<FT_STATUS>(FT_OTHER_ERROR, [&]() -> FT_STATUS {
    if (bytesWritten == nullptr) return FT_INVALID_PARAMETER;
    return Status(
        Bus().Write(handle, static_cast<const uint8_t*>(buffer), bytesToWrite, *bytesWritten));
  });
}

// A device reset maps to a purge of the handle's queues on the bus.
VLSIM_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
  return vlfw::sim::Guarded<FT_STATUS>(FT_OTHER_ERROR,
                                       [&]() -> FT_STATUS { return Status(Bus().Purge(handle)); });
}

VLSIM_EXPORT FT_STATUS FT_Close(FT_HANDLE handle) {
  return vlfw::sim::Guarded<FT_STATUS>(FT_OTHER_ERROR,
                                       [&]() -> FT_STATUS { return Status(Bus().Close(handle)); });
}

VLSIM_BENCH_EXPORTS(Bus())

// The exports must keep the shapes the loader binds.
static_assert(std::is_same_v<decltype(&FT_Close), FT_Close_t>);
static_assert(std::is_same_v<decltype(&FT_ResetDevice), FT_ResetDevice_t>);
static_assert(std::is_same_v<decltype(&FT_Read), FT_Read_t>);
static_assert(std::is_same_v<decltype(&FT_Write), FT_Write_t>);
static_assert(std::is_same_v<decltype(&FT_SetTimeouts), FT_SetTimeouts_t>);
static_assert(std::is_same_v<decltype(&FT_GetStatus), FT_GetStatus_t>);
static_assert(std::is_same_v<decltype(&FT_CreateDeviceInfoList), FT_CreateDeviceInfoList_t>);
static_assert(std::is_same_v<decltype(&FT_GetDeviceInfoList), FT_GetDeviceInfoList_t>);
static_assert(std::is_same_v<decltype(&FT_OpenEx), FT_OpenEx_t>);
static_assert(
    std::is_same_v<decltype(&VlSimSetChangeCallback), vlfw::vlusb::VlSimSetChangeCallback_t>);
