/*
 * Loads libraries with LoadLibraryW from a UTF-8 path turned into UTF-16, finds exports with
 * GetProcAddress and frees the module on Close.
 */
#include <windows.h>

#include <utility>

#include "platform/dynlib.h"
#include "platform/win32_text.h"

namespace vlfw {

bool TDynLib::Open(const std::string& path) {
  Close();
  error_.clear();
  // No error box from the system for a library that is missing or broken.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(WideFromUtf8(path).c_str());
  // Read before SetErrorMode runs, so that the call cannot replace the loader's error code.
  const DWORD code = GetLastError();
  SetErrorMode(oldMode);
  if (module == nullptr) {
    error_ = path + ": " + SystemErrorText(code);
    return false;
  }
  handle_ = module;
  return true;
}

void TDynLib::Close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

void* TDynLib::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  void* pointer = nullptr;
  static_assert(sizeof(address) == sizeof(pointer));
  // The function pointer is copied bytewise, because a plain cast between function and data
  // pointers is not portable.
  std::memcpy(&pointer, &address, sizeof(pointer));
  return pointer;
}

}  // namespace vlfw
