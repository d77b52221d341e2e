/*
 * Parses the options shared by scan, update and station into a TRunArgs in one loop over a
 * TOptionReader. Each option is accepted only under the command flags computed first, so an option
 * of another command falls through to the unknown-option error. Any failure has already printed
 * its usage message and yields nullopt.
 */
#include "cli/run_args.h"

#include "cli/options.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "firmware/sha256.h"

namespace vlfw {

std::optional<TRunArgs> ParseArgs(TArgs args, TRunCommand command) {
  // The station takes the options of update that make sense for a session without end.
  const bool update = command != rcScan;
  const bool once = command == rcUpdate;
  const bool station = command == rcStation;
  TRunArgs a;
  for (TOptionReader options(args); !options.Done();) {
    const std::string& arg = options.Next();
    if (arg == "--com") {
      // emplace resets the value, so a repeated --com keeps the last one.
      if (!options.Value(arg, a.Com.emplace())) return std::nullopt;
    } else if (arg == "--no-ftdi") {
      a.NoFtdi = true;
    } else if (arg == "--json") {
      a.Json = true;
    } else if (arg == "--verbose") {
      a.Verbose = true;
    } else if (arg == "--quiet") {
      a.Quiet = true;
    } else if (!update && arg == "--enter-bootloader") {
      a.EnterBootloader = true;
    } else if (update && arg == "--image") {
      if (!options.Value(arg, a.Image.emplace())) return std::nullopt;
    } else if (once && arg == "--serial") {
      uint64_t serial = 0;
      // The INT32_MAX cap keeps the cast to int32_t below exact. The value is decimal only, so
      // "0x10" is refused. Repeated --serial values accumulate.
      if (!options.Number(arg, INT32_MAX, serial, false)) return std::nullopt;
      a.Serials.push_back(static_cast<int32_t>(serial));
    } else if (update && arg == "--start-app") {
      a.StartApp = true;
    } else if (update && arg == "--start-loader") {
      a.StartLoader = true;
    } else if (update && arg == "--verify") {
      a.Verify = true;
    } else if (update && arg == "--no-check") {
      a.NoCheck = true;
    } else if (update && arg == "--sha256") {
      if (!options.Value(arg, a.Sha256.emplace())) return std::nullopt;
      if (!IsSha256Hex(*a.Sha256)) {
        UsageError(text::kBadValue, *a.Sha256, arg);
        return std::nullopt;
      }
    } else if (update && arg == "--report") {
      if (!options.Value(arg, a.Report.emplace())) return std::nullopt;
    } else if (once && arg == "--timeout") {
      if (!options.Seconds(arg, a.TimeoutSeconds)) return std::nullopt;
    } else if (station && arg == "--skip-current") {
      a.SkipCurrent = true;
    } else if (station && arg == "--bell") {
      a.Bell = true;
    } else {
      TOptionReader::Unknown(arg);
      return std::nullopt;
    }
  }
  return a;
}

}  // namespace vlfw
