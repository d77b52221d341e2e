#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace vlfw {

// The options of `vlfw scan` and `vlfw update`.
struct TRunArgs {
  std::optional<std::string> Image;
  std::optional<std::string> Com;
  std::vector<int32_t> Serials;
  bool StartApp = false;
  bool StartLoader = false;
  bool NoCheck = false;
  bool NoFtdi = false;
  bool Verify = false;  // read the version back after the update
  bool Json = false;
  bool Verbose = false;
  bool Quiet = false;
  bool EnterBootloader = false;  // scan only
  double TimeoutSeconds = 600;
  std::optional<std::string> Sha256;  // the image's pinned digest
  std::optional<std::string> Report;  // JSON lines appended per device
};

// Reads the options of `scan` (update false) or `update`; nothing after a usage message.
std::optional<TRunArgs> ParseArgs(TArgs args, bool update);

}  // namespace vlfw
