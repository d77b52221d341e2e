#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vlfw {

// One device's result in a run, as one JSON line of a report file. The window and vlfw write the
// same lines; the format is documented in the README.
struct TReportLine {
  std::string Time;  // ISO 8601 with the zone; ReportTimeNow() when empty
  std::string Host;  // this machine's name; gethostname() when empty
  std::string ProgramVersion;
  int32_t Serial = 0;
  std::string Channel;  // "ftdi", "usb", "com"
  uint32_t ProcessorId = 0;
  std::string BootloaderVersion;
  std::string VersionBefore;
  std::optional<std::string> VersionAfter;  // as the device reported it after the update
  std::string ImagePath;                    // empty: the carried image
  std::string ImageSha256;
  std::string ImageVersion;
  int32_t ResultCode = 0;  // the update error code; 0 success
  std::string ResultText;
  double Seconds = 0;
};

std::string ReportTimeNow();
std::string ReportJson(const TReportLine& line);

// Appends the line to `path` with one write, so that stations appending to one shared file never
// interleave, then flushes it to the disk (AppendToFile: a link or any other file than a regular
// one is refused). The line goes out whole or not at all, after a newline when the file's last
// line lacks one. False with the system's reason.
bool AppendReportLine(const std::string& path, const TReportLine& line, std::string& error);
// Opens (creating) the report once, to refuse a path that cannot be written before any device
// is touched.
bool CheckReportFile(const std::string& path, std::string& error);

}  // namespace vlfw
