/*
 * Finds the executable with GetModuleFileNameW, doubling the buffer until the name fits.
 */
#include <windows.h>

#include <string>

#include "platform/exe_dir.h"

namespace vlfw {

std::filesystem::path ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the name was cut short, so the buffer grows from 260
    // to 520 and so on.
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path);
    }
    if (path.size() >= 32768) return {};  // longer than any Windows path
    path.resize(path.size() * 2);
  }
}

std::filesystem::path ExecutableDir() {
  return ExecutablePath().parent_path();
}

}  // namespace vlfw
