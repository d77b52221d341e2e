// The update run's --report lines.
#include <fmt/format.h>

#include "cli/output.h"
#include "cli/texts.h"
#include "cli/update_run.h"
#include "control/report_line.h"
#include "log/report.h"
#include "update/update_error.h"

namespace vlfw {

void TUpdateRun::Report(int32_t serial, TDeviceResult& r, std::string_view resultText) {
  if (!s_.Args.Report || r.Reported) return;
  r.Reported = true;
  const TReportLine line = DeviceReportLine(serial, r.Device,
                                            {.Path = s_.Args.Image.value_or(""),
                                             .Sha256 = imageSha256_,
                                             .Version = ctl_.ImageVersion.VersionText()},
                                            {.Code = Judge(r, interrupted_).Code,
                                             .Text = std::string(resultText),
                                             .Seconds = r.Seconds,
                                             .VersionAfter = r.VersionAfter});
  std::string error;
  if (!AppendReportLine(*s_.Args.Report, line, error)) {
    reportLost_ = true;
    s_.View.ClearProgress();
    Tell(text::kCannotWrite, Printable(*s_.Args.Report), error);
  }
}

void TUpdateRun::ImageRejected(const std::vector<std::string>& errors) {
  // The log's lines were shown unless --quiet; vlfw's own word goes to stderr in any case.
  std::string logged;
  for (const std::string& error : errors) {
    if (error == Msg(msImageLoadError)) continue;  // says nothing of why
    logged += (logged.empty() ? "" : "; ") + error;
  }
  std::string own = rejection_;
  if (!own.empty() && own.back() == '\n') own.pop_back();
  std::string reason = own.empty() ? logged : logged.empty() ? own : own + "; " + logged;
  if (reason.empty()) reason = Msg(msImageLoadError);
  if (!own.empty()) Tell("{}\n", own);
  if (s_.Args.Json) {
    s_.View.Event({{"event", "summary"},
                   {"exitCode", kExitRejected},
                   {"devices", nlohmann::json::array()},
                   {"missing", nlohmann::json::array()},
                   {"image", reason}});
  } else if (s_.Args.Quiet && !logged.empty()) {
    Tell("{}\n", TerminalText(logged));
  }
  // No device was touched; the report still learns why this run wrote none.
  TDeviceResult none;
  none.Error = ueImageNotLoaded;
  Report(0, none, reason);
}

void TUpdateRun::ReportTheRest() {
  for (auto& [serial, r] : results_) Report(serial, r, ResultText(serial, r));
  for (int32_t serial : Missing()) {
    TDeviceResult missing = NotFoundResult();
    Report(serial, missing, ResultText(serial, missing));
  }
}

}  // namespace vlfw
