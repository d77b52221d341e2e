#pragma once
#include <filesystem>

namespace vlfw {

// The running executable's full path (symbolic links resolved); empty when it cannot be told.
std::filesystem::path ExecutablePath();
// Its folder; empty when it cannot be told.
std::filesystem::path ExecutableDir();

}  // namespace vlfw
