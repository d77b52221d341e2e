#pragma once
// The programs and driver libraries the end-to-end tests drive: this build's, unless the
// environment names others (EnvironmentOr). scripts/test-windows.sh runs the Linux-built tables
// against vlfw.exe under Wine this way: VLFW_TEST_EXE is a launcher that takes vlfw's arguments,
// VLFW_TEST_FTD2XX and VLFW_TEST_VLUSB the stand-in DLLs as Wine names them.
#include <string>

#include "platform/environment.h"

namespace vlfw::test {

// True when the tests drive another program than the one this build made.
inline bool ProductReplaced() {
  return !EnvironmentOr("VLFW_TEST_EXE", "").empty();
}

}  // namespace vlfw::test
