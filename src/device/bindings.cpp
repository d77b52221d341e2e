/*
 * Binds the D2XX and USB driver libraries at run time, resolving each required entry point in
 * turn. The optional simulation hooks are resolved after the required ones and may stay null
 * without failing the bind. The no-argument overloads pick the path from the environment, and on
 * non-Windows builds FTDI falls back to the kernel backend.
 */
#include "device/bindings.h"

#ifndef _WIN32
#include "device/kernel_ftdi.h"
#endif
#include "platform/environment.h"

namespace vlfw {
std::unique_ptr<TFtdiLibrary> BindFtdiLibrary(const std::string& path) {
  auto lib = std::make_unique<TFtdiLibrary>();
  if (!lib->Module.Open(path)) return nullptr;
  const TDynLib& m = lib->Module;
  bool all = m.Resolve("FT_Close", lib->FT_Close) &&
             m.Resolve("FT_ResetDevice", lib->FT_ResetDevice) &&
             m.Resolve("FT_Read", lib->FT_Read) && m.Resolve("FT_Write", lib->FT_Write) &&
             m.Resolve("FT_SetTimeouts", lib->FT_SetTimeouts) &&
             m.Resolve("FT_GetStatus", lib->FT_GetStatus) &&
             m.Resolve("FT_CreateDeviceInfoList", lib->FT_CreateDeviceInfoList) &&
             m.Resolve("FT_GetDeviceInfoList", lib->FT_GetDeviceInfoList) &&
             m.Resolve("FT_OpenEx", lib->FT_OpenEx);
  // Returning drops the unique_ptr, whose module is destroyed with it.
  if (!all) return nullptr;  // unloads the module
  // The result is ignored: a missing hook only leaves the slot null.
  m.Resolve(vlusb::kSimChangeHookName, lib->SetChangeCallback);
  m.Resolve(vlusb::kSimRigErrorName, lib->RigError);
  lib->Backend = path;
  return lib;
}

std::unique_ptr<TFtdiLibrary> BindFtdiLibrary() {
  const std::string path = EnvironmentOr(kFtdiLibraryEnv, kFtdiLibraryName);
#ifdef _WIN32
  return BindFtdiLibrary(path);
#else
  // Naming the kernel choice skips the library attempt entirely.
  if (path != kKernelFtdiChoice) {
    if (auto lib = BindFtdiLibrary(path)) return lib;
  }
  // Reached both when the kernel backend was requested and when the library failed to bind.
  return MakeKernelFtdiLibrary();
#endif
}

std::unique_ptr<TUsbLibrary> BindUsbLibrary(const std::string& path) {
  auto lib = std::make_unique<TUsbLibrary>();
  if (!lib->Module.Open(path)) return nullptr;
  const TDynLib& m = lib->Module;
  bool all = m.Resolve("KS_GetListDevices", lib->KS_GetListDevices) &&
             m.Resolve("KS_OpenDevice", lib->KS_OpenDevice) &&
             m.Resolve("KS_CloseDevice", lib->KS_CloseDevice) &&
             m.Resolve("KS_ReadNotTimeOut", lib->KS_ReadNotTimeOut) &&
             m.Resolve("KS_Write", lib->KS_Write) && m.Resolve("KS_Purge", lib->KS_Purge) &&
             m.Resolve("KS_SetTimeouts", lib->KS_SetTimeouts);
  if (!all) return nullptr;
  m.Resolve(vlusb::kSimChangeHookName, lib->SetChangeCallback);
  m.Resolve(vlusb::kSimRigErrorName, lib->RigError);
  return lib;
}

std::unique_ptr<TUsbLibrary> BindUsbLibrary() {
  // Unlike FTDI, USB has no fallback, so this may return null on every platform.
  return BindUsbLibrary(EnvironmentOr(kUsbLibraryEnv, kUsbLibraryName));
}

}  // namespace vlfw
