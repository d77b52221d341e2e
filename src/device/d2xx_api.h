/*
 * Gives the FTDI D2XX status codes, the open flag, the device-list record and the function-pointer
 * types. These slots are filled at bind time and called through the loaded library, so the layouts
 * must match what it expects.
 */
#pragma once
// The part of FTDI's D2XX interface the loader binds, declared from FTDI's public programmer's
// guide for 64-bit Linux: DWORD and ULONG are 32-bit, FT_HANDLE is pointer-sized.
#include <cstdint>

namespace vlfw::d2xx {

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;
using DWORD = uint32_t;
using ULONG = uint32_t;

// Only the codes the loader compares against; any other status value is simply a failure.
inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

// With this flag FT_OpenEx takes its first argument as the device's serial-number string.
inline constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;

// Filled by FT_GetDeviceInfoList, one per device counted by FT_CreateDeviceInfoList; the char
// arrays are fixed-size fields.
struct FT_DEVICE_LIST_INFO_NODE {
  ULONG Flags;
  ULONG Type;
  ULONG ID;
  DWORD LocId;
  char SerialNumber[16];
  char Description[64];
  FT_HANDLE ftHandle;
};
// 4×4 ULONG/DWORD + 16 + 64 = 96 bytes, then the 8-byte handle gives 104; a mismatch would misread
// every record after the first.
static_assert(sizeof(FT_DEVICE_LIST_INFO_NODE) == 104);

extern "C" {
using FT_Close_t = FT_STATUS (*)(FT_HANDLE);
using FT_ResetDevice_t = FT_STATUS (*)(FT_HANDLE);
using FT_Read_t = FT_STATUS (*)(FT_HANDLE, void* buffer, DWORD bytesToRead, DWORD* bytesReturned);
using FT_Write_t = FT_STATUS (*)(FT_HANDLE, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten);
using FT_SetTimeouts_t = FT_STATUS (*)(FT_HANDLE, ULONG readTimeout, ULONG writeTimeout);
using FT_GetStatus_t = FT_STATUS (*)(FT_HANDLE, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus);
using FT_CreateDeviceInfoList_t = FT_STATUS (*)(DWORD* numDevs);
using FT_GetDeviceInfoList_t = FT_STATUS (*)(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs);
using FT_OpenEx_t = FT_STATUS (*)(void* arg, DWORD flags, FT_HANDLE* handle);
}

}  // namespace vlfw::d2xx
