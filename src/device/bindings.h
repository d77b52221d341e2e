#pragma once
#include <memory>
#include <string>

#include "device/d2xx_api.h"
#include "device/vlusb_api.h"
#include "platform/dynlib.h"

namespace vlfw {

// The D2XX library bound at run time: the module and its nine slots. Exists only when every slot
// resolved. Tests build one without a module and fill the slots with fakes.
struct TFtdiLibrary {
  TDynLib Module;
  // What serves the FTDI channel, for people to read: the library's path, or the kernel backend.
  std::string Backend;
  d2xx::FT_Close_t FT_Close = nullptr;
  d2xx::FT_ResetDevice_t FT_ResetDevice = nullptr;
  d2xx::FT_Read_t FT_Read = nullptr;
  d2xx::FT_Write_t FT_Write = nullptr;
  d2xx::FT_SetTimeouts_t FT_SetTimeouts = nullptr;
  d2xx::FT_GetStatus_t FT_GetStatus = nullptr;
  d2xx::FT_CreateDeviceInfoList_t FT_CreateDeviceInfoList = nullptr;
  d2xx::FT_GetDeviceInfoList_t FT_GetDeviceInfoList = nullptr;
  d2xx::FT_OpenEx_t FT_OpenEx = nullptr;
  // Optional, outside the all-or-nothing rule: the simulated library exports it, and the kernel
  // backend has it for device trees that are not the system's.
  vlusb::VlSimSetChangeCallback_t SetChangeCallback = nullptr;
  vlusb::VlSimRigError_t RigError = nullptr;  // optional: the simulated library only
  // Optional, the kernel backend's: returns as soon as a byte is waiting on the handle, or after
  // `timeoutUs`. D2XX has no such call, so its readers look at the receive count every pause.
  void (*WaitForBytes)(d2xx::FT_HANDLE handle, uint32_t timeoutUs) = nullptr;
};

// The USB driver library bound at run time: the module and its seven slots (KS_Purge is bound
// but never called).
struct TUsbLibrary {
  TDynLib Module;
  vlusb::KS_GetListDevices_t KS_GetListDevices = nullptr;
  vlusb::KS_OpenDevice_t KS_OpenDevice = nullptr;
  vlusb::KS_CloseDevice_t KS_CloseDevice = nullptr;
  vlusb::KS_ReadNotTimeOut_t KS_ReadNotTimeOut = nullptr;
  vlusb::KS_Write_t KS_Write = nullptr;
  vlusb::KS_Purge_t KS_Purge = nullptr;
  vlusb::KS_SetTimeouts_t KS_SetTimeouts = nullptr;
  vlusb::VlSimSetChangeCallback_t SetChangeCallback = nullptr;  // optional, as above
  vlusb::VlSimRigError_t RigError = nullptr;                    // optional, as above
};

#ifdef _WIN32
inline constexpr const char* kFtdiLibraryName = "ftd2xx.dll";
inline constexpr const char* kUsbLibraryName = "VLUSB.dll";
#else
inline constexpr const char* kFtdiLibraryName = "libftd2xx.so";
inline constexpr const char* kUsbLibraryName = "libvlusb.so";
#endif
inline constexpr const char* kFtdiLibraryEnv = "VLFW_FTD2XX";
inline constexpr const char* kUsbLibraryEnv = "VLFW_VLUSB";

// All or nothing: loads the library and resolves its names in their fixed order; at the first
// name that does not resolve the library is unloaded and the result is null. Without a path, the
// environment variable (a full path) is used when set and not empty, else the default name.
std::unique_ptr<TFtdiLibrary> BindFtdiLibrary(const std::string& path);
// The FTDI channel's backend: the D2XX library when it binds, else the kernel driver's ttys
// (device/kernel_ftdi.h), which always serve. VLFW_FTD2XX=kernel asks for the kernel backend
// even when the library is there. Never null on Linux; on Windows, which has no kernel backend,
// null when the library does not bind.
std::unique_ptr<TFtdiLibrary> BindFtdiLibrary();
std::unique_ptr<TUsbLibrary> BindUsbLibrary();
std::unique_ptr<TUsbLibrary> BindUsbLibrary(const std::string& path);

}  // namespace vlfw
