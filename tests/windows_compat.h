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
#endif
