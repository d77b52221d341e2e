/*
 * Linux host queries: local time and UTC offset come from localtime_r and tm_gmtoff, and the host
 * name from gethostname.
 */
#include "platform/host_info.h"

#include <unistd.h>

namespace vlfw {

std::tm LocalTm(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

long UtcOffsetSeconds(std::time_t t) {
  return LocalTm(t).tm_gmtoff;
}

std::string HostName() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps a terminating zero even when the name is cut
  // short.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace vlfw
