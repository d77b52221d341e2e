#pragma once
// Forced into every test source of the Windows build: the POSIX environment calls the tests use,
// over the C runtime's own environment (the one std::getenv reads).
#ifdef _WIN32
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) {
  return _putenv_s(name, "") == 0 ? 0 : -1;  // an empty value removes the variable
}

#include <windows.h>

#include <cstdio>
#include <cstring>

// Replaces the template's trailing XXXXXX and makes the folder; null when none could be made.
inline char* mkdtemp(char* pattern) {
  const size_t length = std::strlen(pattern);
  if (length < 6) return nullptr;
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned value = GetCurrentProcessId() * 7919u + GetTickCount() + ++counter;
    std::snprintf(pattern + length - 6, 7, "%06X", value & 0xFFFFFFu);
    if (CreateDirectoryA(pattern, nullptr)) return pattern;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}
#endif
