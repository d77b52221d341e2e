#pragma once
#include <span>
#include <string>
#include <string_view>

namespace vlfw {

// Exit codes of vlfw.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRejected = 1;  // the loader would not load the image
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailed = 3;  // an input unreadable, an output unwritable, ...

using TArgs = std::span<const std::string>;

// One subcommand: `vlfw NAME ARGS...`. Run gets the ARGS, global options already removed.
struct TCommand {
  std::string_view Name;
  std::string_view Usage;  // its lines of `vlfw --help`
  int (*Run)(TArgs args);
};

int RunImage(TArgs args);

}  // namespace vlfw
