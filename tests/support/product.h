#pragma once
// The programs and driver libraries the end-to-end tests drive: this build's, unless the
// environment names others. scripts/test-windows.sh runs the Linux-built tables against vlfw.exe
// under Wine this way: VLFW_TEST_EXE is a launcher that takes vlfw's arguments, VLFW_TEST_FTD2XX
// and VLFW_TEST_VLUSB the stand-in DLLs as Wine names them.
#include <cstdlib>
#include <string>

namespace vlfw::test {

inline std::string FromEnvironmentOr(const char* name, const char* built) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : built;
}

// True when the tests drive another program than the one this build made.
inline bool ProductReplaced() {
  const char* value = std::getenv("VLFW_TEST_EXE");
  return value != nullptr && *value != '\0';
}

}  // namespace vlfw::test
