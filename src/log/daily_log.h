#pragma once
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vlfw {

// A local calendar date and time of day.
struct TLocalTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// The system's local time now.
TLocalTime LocalNow();

// "dd.mm.yyyy hh:mm:ss.zzz"
std::string FormatLogTime(const TLocalTime& time);
// "YYYYMMDD.log"
std::string DailyLogName(const TLocalTime& time);

// The daily log file: one UTF-16LE file per local day in a folder, each line time-stamped.
// Every write opens, appends and closes the file; nothing is kept open between writes.
class TDailyLog {
 public:
  using TClock = std::function<TLocalTime()>;

  explicit TDailyLog(std::filesystem::path folder, TClock clock = LocalNow);

  // Appends "[dd.mm.yyyy hh:mm:ss.zzz]\t" + line + "\r\n" to the file of the current day,
  // creating the folder (with its parents) and the file as needed; a file created by this call
  // starts with the byte-order mark. Only a regular file is written: a link, a FIFO or a device
  // in the file's place counts as a failure. Failures are silent: the next line tries again.
  void Write(std::string_view line) const noexcept;
  // The same for several lines at once, in order, with one time stamp and in one append.
  void Write(std::span<const std::string> lines) const noexcept;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  TClock clock_;
};

}  // namespace vlfw
