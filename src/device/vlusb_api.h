#pragma once
// The maker's USB driver library (libvlusb.so): seven functions, each returning a 32-bit status
// (0 = success); handles are pointer-sized; counts are 32-bit unsigned.
#include <cstdint>

namespace vlfw::vlusb {

using KS_HANDLE = void*;
using KS_STATUS = uint32_t;

inline constexpr uint32_t kListAll = 0xFFFF;
inline constexpr uint32_t kRecordSize = 25;  // bytes 2-3: u16 device id; 4-24: serial text

extern "C" {
using KS_GetListDevices_t = KS_STATUS (*)(uint32_t flags, void* records, uint32_t* count);
using KS_OpenDevice_t = KS_STATUS (*)(uint16_t deviceId, const char* serial, KS_HANDLE* handle);
using KS_CloseDevice_t = KS_STATUS (*)(KS_HANDLE* handle);
using KS_ReadNotTimeOut_t = KS_STATUS (*)(KS_HANDLE, void* buffer, uint32_t capacity,
                                          uint32_t* received);
using KS_Write_t = KS_STATUS (*)(KS_HANDLE, const void* data, uint32_t count, uint32_t* written);
using KS_Purge_t = KS_STATUS (*)(KS_HANDLE);
using KS_SetTimeouts_t = KS_STATUS (*)(KS_HANDLE, uint32_t readMs, uint32_t writeMs);
}

// Both simulated libraries also export this optional hook: the rig calls `callback(context)`
// whenever a virtual device is plugged or unplugged, as a udev event would report it.
extern "C" {
using VlSimSetChangeCallback_t = void (*)(void (*callback)(void* context), void* context);
}
inline constexpr const char* kSimChangeHookName = "VlSimSetChangeCallback";
// And this one: why the rig they were pointed at could not be loaded (see sim/sim_exports.h).
extern "C" {
using VlSimRigError_t = int (*)(char* buffer, int capacity);
}
inline constexpr const char* kSimRigErrorName = "VlSimRigError";

}  // namespace vlfw::vlusb
