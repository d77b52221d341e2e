#pragma once
// A function of a system DLL the process has loaded, looked up when it runs: for calls that the
// oldest Windows the programs start on lacks, or that no import library declares. Windows only.
#include <windows.h>

#include <cstring>

namespace vlfw {

// Null when the module is not loaded or has no such function.
template <typename TFunction>
TFunction SystemFunction(const wchar_t* module, const char* name) {
  const HMODULE handle = GetModuleHandleW(module);
  const FARPROC address = handle != nullptr ? GetProcAddress(handle, name) : nullptr;
  TFunction function = nullptr;
  static_assert(sizeof(address) == sizeof(function));
  std::memcpy(&function, &address, sizeof(function));
  return function;
}

}  // namespace vlfw
