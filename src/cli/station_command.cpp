// vlfw station: devices written as they are plugged in, until a stop signal.
#include "cli/commands.h"
#include "cli/run_args.h"
#include "cli/session.h"
#include "cli/station_run.h"

namespace vlfw {

int RunStation(TArgs args) {
  std::optional<TRunArgs> parsed = ParseArgs(args, rcStation);
  if (!parsed) return kExitUsage;
  TSession session(std::move(*parsed));
  return TStationRun(session).Run();
}

}  // namespace vlfw
