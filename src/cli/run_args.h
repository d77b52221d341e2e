#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace vlfw {

// Which command's options are read.
enum TRunCommand : int { rcScan, rcUpdate, rcStation };

// The options of `vlfw scan`, `vlfw update` and `vlfw station`.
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
  bool SkipCurrent = false;           // station: leave a device holding the image's version
  bool Bell = false;                  // station: the terminal's bell on a failure
};

// Reads the options of `command`; nothing after a usage message.
std::optional<TRunArgs> ParseArgs(TArgs args, TRunCommand command);

}  // namespace vlfw
