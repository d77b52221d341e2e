#pragma once
#include <span>
#include <string>
#include <string_view>

#include "cli/exit_codes.h"
#include "cli/texts.h"

namespace vlfw {

using TArgs = std::span<const std::string>;

// One subcommand: `vlfw NAME ARGS...`. Run gets the ARGS, global options already removed.
struct TCommand {
  std::string_view Name;
  text::TText Usage;  // its lines of `vlfw --help`, and all of `vlfw NAME --help`
  int (*Run)(TArgs args);
};

int RunImage(TArgs args);
int RunScan(TArgs args);
int RunUpdate(TArgs args);
int RunStation(TArgs args);

}  // namespace vlfw
