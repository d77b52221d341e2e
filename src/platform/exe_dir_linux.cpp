/*
 * Finds the executable by reading the /proc/self/exe link; a failure gives an empty path, whose
 * parent is empty too.
 */
#include "platform/exe_dir.h"

#include <system_error>

namespace vlfw {

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::filesystem::path ExecutableDir() {
  return ExecutablePath().parent_path();
}

}  // namespace vlfw
