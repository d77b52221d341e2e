#include <windows.h>

#include "platform/host_info.h"
#include "platform/win32_text.h"

namespace vlfw {

std::tm LocalTm(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

long UtcOffsetSeconds(std::time_t t) {
  // The local fields read back as if they were UTC, less the moment itself.
  std::tm local = LocalTm(t);
  const std::time_t asUtc = _mkgmtime(&local);
  return asUtc == -1 ? 0 : static_cast<long>(asUtc - t);
}

std::string HostName() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  return Utf8FromWide({name, size});
}

}  // namespace vlfw
