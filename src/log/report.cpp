/*
 * Builds one JSON report line per device result and appends it to a report file; ReportJson fills
 * empty time and host fields at write time, and AppendReportLine and CheckReportFile pass on the
 * file layer's outcome, setting error only on failure.
 */
#include "log/report.h"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/host_info.h"

namespace vlfw {

std::string ReportTimeNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = LocalTm(now);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  // Offset in whole minutes, printed as sign and hh:mm: 19800 seconds gives 330 and "+05:30",
  // -12600 gives -210 and "-03:30".
  const long offset = UtcOffsetSeconds(now) / 60;
  return fmt::format("{}{}{:02}:{:02}", stamp, offset < 0 ? '-' : '+', std::labs(offset) / 60,
                     std::labs(offset) % 60);
}

std::string ReportJson(const TReportLine& l) {
  // ordered_json keeps the keys in the order written here; an absent VersionAfter and an empty
  // ImagePath become JSON null.
  const nlohmann::ordered_json j = {
      {"time", l.Time.empty() ? ReportTimeNow() : l.Time},
      {"host", l.Host.empty() ? HostName() : l.Host},
      {"vlfwVersion", l.ProgramVersion},
      {"serial", l.Serial},
      {"channel", l.Channel},
      {"processorId", fmt::format("0x{:08X}", l.ProcessorId)},
      {"bootloaderVersion", l.BootloaderVersion},
      {"versionBefore", l.VersionBefore},
      {"versionAfter", l.VersionAfter ? nlohmann::ordered_json(*l.VersionAfter) : nullptr},
      {"image",
       l.ImagePath.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(l.ImagePath)},
      {"imageSha256", l.ImageSha256},
      {"imageVersion", l.ImageVersion},
      {"result", {{"code", l.ResultCode}, {"text", l.ResultText}}},
      {"seconds", l.Seconds}};
  // Device texts are bytes: invalid UTF-8 becomes U+FFFD, the line stays valid JSON.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

bool AppendReportLine(const std::string& path, const TReportLine& line, std::string& error) {
  // ReportJson ends the text with a newline, so the single write carries a whole line.
  const std::string text = ReportJson(line);
  TAppendOptions options;
  options.Sync = true;
  options.EndLastLine = true;  // a line cut short by hand or by an old fault stays on its own
  const TFileStatus status = AppendToFile(
      PathFromUtf8(path), {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, options);
  if (!status.Ok()) error = status.Detail;
  return status.Ok();
}

bool CheckReportFile(const std::string& path, std::string& error) {
  const TFileStatus status = CheckAppendable(PathFromUtf8(path));
  if (!status.Ok()) error = status.Detail;
  return status.Ok();
}

}  // namespace vlfw
