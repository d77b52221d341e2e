#pragma once
// Shared libraries in the tests, the same on Linux (dlopen) and Windows (LoadLibraryW).
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vlfw::test {

#ifdef _WIN32
inline std::wstring WindowsPath(const char* path) {
  std::wstring wide;
  for (const char* p = path; *p != '\0'; ++p) wide += *p == '/' ? L'\\' : wchar_t(*p);
  return wide;  // the test paths are ASCII
}
#endif

// The library at `path` if this process has it loaded already, else null. Not a reference of
// its own: nothing to release.
inline void* LoadedLibrary(const char* path) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetModuleHandleW(WindowsPath(path).c_str()));
#else
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);  // still loaded by its first opener
  return handle;
#endif
}

// Loads the library at `path` and keeps it loaded; null (and the reason in `error`) on failure.
inline void* OpenLibrary(const char* path, std::string& error) {
#ifdef _WIN32
  void* handle = reinterpret_cast<void*>(LoadLibraryW(WindowsPath(path).c_str()));
  if (handle == nullptr) error = std::string(path) + ": error " + std::to_string(GetLastError());
#else
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) error = dlerror();
#endif
  return handle;
}

inline void* LibrarySymbol(void* handle, const char* name) {
  if (handle == nullptr) return nullptr;
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

}  // namespace vlfw::test
