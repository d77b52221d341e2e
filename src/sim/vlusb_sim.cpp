// libvlusb.so: the USB driver library's seven functions, serving the rig's "usb" devices, plus
// the plug-event hook and VlSimLoadRig.
#include <algorithm>
#include <cstring>
#include <thread>

#include "device/vlusb_api.h"
#include "protocol/bytes.h"
#include "sim/sim_exports.h"

using namespace vlfw::vlusb;
using vlfw::sim::TSimBus;

namespace {

// Statuses: 0 success, then these.
constexpr KS_STATUS kInvalidHandle = 1;
// Each status is handed back through the KS_ functions below; success is 0, and these values are
// the only others this file produces.
constexpr KS_STATUS kNotFound = 2;
constexpr KS_STATUS kBusy = 3;
constexpr KS_STATUS kIoError = 4;
constexpr KS_STATUS kInvalidArgument = 6;
// A record is 25 bytes, so this field is 21 bytes: at most 20 bytes of serial text plus the
// terminating NUL that the record's zero fill supplies.
constexpr size_t kSerialField = kRecordSize - 4;  // bytes 4-24: text and its NUL

// Every export below goes through this one bus, the one serving the rig's usb-channel devices.
TSimBus& Bus() {
  return vlfw::sim::LibraryBus<vlfw::sim::scUsb>();
}

// Converts a bus result into the library's status; a device that has died on the bus is reported
// as an I/O error.
KS_STATUS Status(TSimBus::TResult r) {
  switch (r) {
    case TSimBus::rOk:
      return 0;
    case TSimBus::rNotFound:
      return kNotFound;
    case TSimBus::rBusy:
      return kBusy;
    case TSimBus::rDead:
      return kIoError;
    case TSimBus::rInvalidHandle:
      return kInvalidHandle;
    case TSimBus::rInvalidArgument:
      return kInvalidArgument;
  }
  // Reached only when `r` holds a value outside the listed results.
  return kIoError;
}

}  // namespace

// With no buffer: the number of devices. With one: `*count` is its size in 25-byte records on
// entry and the number of records filled on return.
VLSIM_EXPORT KS_STATUS KS_GetListDevices(uint32_t /*flags*/, void* records, uint32_t* count) {
  return vlfw::sim::Guarded<KS_STATUS>(kIoError, [&]() -> KS_STATUS {
    if (count == nullptr) return kInvalidArgument;
    std::vector<TSimBus::TListing> devices;
    // A failed listing returns its status and leaves `*count` unchanged.
    if (const auto listed = Bus().List(devices); listed != TSimBus::rOk) return Status(listed);
    if (records == nullptr) {
      *count = static_cast<uint32_t>(devices.size());
      return 0;
    }
    // Fills no more records than the caller has room for; for example, with room for 3 and 5
    // devices listed, 3 records are written and `*count` becomes 3.
    const size_t n = std::min<size_t>(*count, devices.size());
    auto* out = static_cast<uint8_t*>(records);
    for (size_t i = 0; i < n; ++i) {
      // Record layout: bytes 0-1 stay zero, bytes 2-3 hold the USB id as PutU16 writes it, and
      // bytes 4-24 hold the serial.
      uint8_t* r = out + i * kRecordSize;
      std::memset(r, 0, kRecordSize);
      vlfw::PutU16(r + 2, devices[i].UsbId);
      const std::string& serial = devices[i].Serial;
      // A serial longer than 20 bytes is cut to 20, so the memset above always leaves a NUL at or
      // before byte 24.
      std::memcpy(r + 4, serial.data(), std::min(serial.size(), kSerialField - 1));
    }
    *count = static_cast<uint32_t>(n);
    return 0;
  });
}

VLSIM_EXPORT KS_STATUS KS_OpenDevice(uint16_t deviceId, const char* serial, KS_HANDLE* handle) {
  return vlfw::sim::Guarded<KS_STATUS>(kIoError, [&]() -> KS_STATUS {
    if (handle == nullptr) return kInvalidArgument;
    *handle = nullptr;
    if (serial == nullptr) return kInvalidArgument;
    constexpr size_t kMaxSerial = 64;
    const size_t length = strnlen(serial, kMaxSerial);
    // A serial with no NUL in its first 64 bytes, including a 64-character one, is reported as not
    // found and is never read further.
    if (length == kMaxSerial) return kNotFound;
    return Status(Bus().Open({serial, length}, deviceId, *handle));
  });
}

VLSIM_EXPORT KS_STATUS KS_CloseDevice(KS_HANDLE* handle) {
  return vlfw::sim::Guarded<KS_STATUS>(kIoError, [&]() -> KS_STATUS {
    if (handle == nullptr) return kInvalidArgument;
    // The status is kept first because the caller's handle is cleared whether the close succeeded
    // or not.
    const KS_STATUS status = Status(Bus().Close(*handle));
    *handle = nullptr;
    return status;
  });
}

VLSIM_EXPORT KS_STATUS KS_ReadNotTimeOut(KS_HANDLE handle, void* buffer, uint32_t capacity,
                                         uint32_t* received) {
  return vlfw::sim::Guarded<KS_STATUS>(kIoError, [&]() -> KS_STATUS {
    if (received == nullptr) return kInvalidArgument;
    const KS_STATUS status =
        Status(Bus().Read(handle, static_cast<uint8_t*>(buffer), capacity, *received, false));
    // Callers poll without pause; let the device's side run meanwhile.
    if (*received == 0) std::this_thread::yield();
    return status;
  });
}

VLSIM_EXPORT KS_STATUS KS_Write(KS_HANDLE handle, const void* data, uint32_t count,
                                uint32_t* written) {
  return vlfw::sim::Guarded<KS_STATUS>(kIoError, [&]() -> KS_STATUS {
    if (written == nullptr) return kInvalidArgument;
    return Status(Bus().Write(handle, static_cast<const uint8_t*>(data), count, *written));
  });
}

VLSIM_EXPORT KS_STATUS KS_Purge(KS_HANDLE handle) {
  return vlfw::sim::Guarded<KS_STATUS>(kIoError,
                                       [&]() -> KS_STATUS { return Status(Bus().Purge(handle)); });
}

VLSIM_EXPORT KS_STATUS KS_SetTimeouts(KS_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
  return vlfw::sim::Guarded<KS_STATUS>(kIoError, [&]() -> KS_STATUS {
    // Reads never wait here (KS_ReadNotTimeOut), so the values are only kept.
    return Status(Bus().SetTimeouts(handle, readMs, writeMs));
  });
}

VLSIM_BENCH_EXPORTS(Bus())

static_assert(std::is_same_v<decltype(&KS_GetListDevices), KS_GetListDevices_t>);
// Each export must match the function-pointer type declared for it, so a drifted signature fails
// the build instead of misbehaving when the symbol is loaded.
static_assert(std::is_same_v<decltype(&KS_OpenDevice), KS_OpenDevice_t>);
static_assert(std::is_same_v<decltype(&KS_CloseDevice), KS_CloseDevice_t>);
static_assert(std::is_same_v<decltype(&KS_ReadNotTimeOut), KS_ReadNotTimeOut_t>);
static_assert(std::is_same_v<decltype(&KS_Write), KS_Write_t>);
static_assert(std::is_same_v<decltype(&KS_Purge), KS_Purge_t>);
static_assert(std::is_same_v<decltype(&KS_SetTimeouts), KS_SetTimeouts_t>);
static_assert(std::is_same_v<decltype(&VlSimSetChangeCallback), VlSimSetChangeCallback_t>);
