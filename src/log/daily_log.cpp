#include "log/daily_log.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <system_error>

#include "log/utf16.h"
#include "platform/files.h"
#include "platform/host_info.h"

namespace vlfw {
namespace {

void AppendUtf16Le(std::string& out, std::u16string_view text) {
  for (const char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
}

std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

TLocalTime LocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = system_clock::to_time_t(now);
  const std::tm tm = LocalTm(seconds);
  return {tm.tm_year + 1900,
          tm.tm_mon + 1,
          tm.tm_mday,
          tm.tm_hour,
          tm.tm_min,
          tm.tm_sec,
          static_cast<int>(ms < 0 ? ms + 1000 : ms)};
}

std::string FormatLogTime(const TLocalTime& t) {
  return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}:{:02}.{:03}", t.Day, t.Month, t.Year, t.Hour,
                     t.Minute, t.Second, t.Millisecond);
}

std::string DailyLogName(const TLocalTime& t) {
  return fmt::format("{:04}{:02}{:02}.log", t.Year, t.Month, t.Day);
}

TDailyLog::TDailyLog(std::filesystem::path folder, TClock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

void TDailyLog::Write(std::string_view line) const noexcept {
  try {
    const std::string one(line);
    Write(std::span<const std::string>(&one, 1));
  } catch (...) {
    // As below: the line is dropped.
  }
}

void TDailyLog::Write(std::span<const std::string> lines) const noexcept {
  if (lines.empty()) return;
  try {
    const TLocalTime now = clock_();
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const std::filesystem::path file = folder_ / DailyLogName(now);

    // The byte-order mark goes first in a file this write creates. A link is never followed
    // and a FIFO never waited for; only a regular file is written.
    std::string mark;
    AppendUtf16Le(mark, u"\uFEFF");
    const std::string stamp = FormatLogTime(now);
    std::string bytes;
    for (const std::string& line : lines) {
      AppendUtf16Le(bytes, Utf8ToUtf16(fmt::format("[{}]\t{}\r\n", stamp, line)));
    }
    TAppendOptions options;
    options.Header = AsBytes(mark);
    AppendToFile(file, AsBytes(bytes), options);
  } catch (...) {
    // Lines that cannot be written are dropped; the pane still shows them.
  }
}

}  // namespace vlfw
