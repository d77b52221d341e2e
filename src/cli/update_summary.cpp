// The update run's end: its exit code and its summary table or JSON event.
#include <fmt/format.h>

#include "cli/output.h"
#include "cli/texts.h"
#include "cli/update_run.h"

namespace vlfw {

// The checks run in a fixed order, so an interruption outranks an expired time limit, a lost
// report line outranks every device result, and no result at all gives kExitNoDevice even when
// devices were named.
int TUpdateRun::ExitCode(bool inTime) const {
  if (interrupted_) return kExitInterrupted;
  if (!inTime) return kExitTimeLimit;
  if (image_.ReportLost()) return kExitFile;
  if (results_.empty()) return kExitNoDevice;
  TExitCode code = kExitOk;
  // Starting from kExitOk, each device's judged exit is folded in through GraverExit, so the
  // returned code does not depend on the order of the serials.
  for (const auto& [serial, r] : results_) code = GraverExit(code, Judge(r, interrupted_).Exit);
  // However many named devices were never seen, they are judged together as one not-found result.
  if (!Missing().empty()) code = GraverExit(code, Judge(NotFoundResult(), interrupted_).Exit);
  return code;
}

void TUpdateRun::PrintSummary(int code) const {
  // Computed once: it is the "new" field of every JSON row and the version shown when a device
  // read back none.
  const std::string newVersion = ctl_.ImageVersion.VersionText();
  // The JSON branch sends one summary event and returns, so it never clears the progress line or
  // writes the table.
  if (s_.Args.Json) {
    nlohmann::json table = nlohmann::json::array();
    for (const auto& [serial, r] : results_) {
      table.push_back({{"serial", serial},
                       {"old", r.Device.VersionBefore},
                       {"new", newVersion},
                       {"error", Judge(r, interrupted_).Code},
                       {"after", r.VersionAfter ? nlohmann::json(*r.VersionAfter) : nullptr},
                       {"sector", r.Sector},
                       {"state", ResultText(serial, r)},
                       {"seconds", r.Seconds}});
    }
    std::string none;
    // Only when no serial was named and no device gave a result.
    if (results_.empty() && named_.empty()) s_.TellNothingFound(none);
    s_.View.Event(
        {{"event", "summary"}, {"exitCode", code}, {"devices", table}, {"missing", Missing()}});
    return;
  }
  // Progress is cleared before the table is written so the two do not share a line.
  s_.View.ClearProgress();
  std::vector<std::vector<std::string>> rows = {
      {std::string(text::kColSerial), std::string(text::kColVersion), std::string(text::kColResult),
       std::string(text::kColSeconds)}};
  for (const auto& [serial, r] : results_) {
    // The arrow only for a device that holds the new version now.
    const std::string version =
        Judge(r, interrupted_).Updated
            ? fmt::format(fmt::runtime(text::kVersionChange), r.Device.VersionBefore,
                          r.VersionAfter.value_or(newVersion))
            : r.Device.VersionBefore;
    rows.push_back({std::to_string(serial), TerminalText(version), ResultText(serial, r),
                    fmt::format("{:.1f}", r.Seconds)});
  }
  // Appended, not "\n" + ...: GCC 12 at -O3 reads that concatenation as an overlapping copy.
  std::string out(1, '\n');
  // Widths are given for the first three columns only.
  out += TextColumns(rows, {10, 36, 24});
  // The nothing-found text goes after the empty table, in the same write.
  if (results_.empty() && named_.empty()) s_.TellNothingFound(out);
  s_.View.Write(out);
}

}  // namespace vlfw
