// vlfw update: every targeted device written, a summary and an exit code.
#include "cli/commands.h"
#include "cli/run_args.h"
#include "cli/session.h"
#include "cli/update_run.h"

namespace vlfw {

int RunUpdate(TArgs args) {
  std::optional<TRunArgs> parsed = ParseArgs(args, rcUpdate);
  if (!parsed) return kExitUsage;
  TSession session(std::move(*parsed));
  return TUpdateRun(session).Run();
}

}  // namespace vlfw
