#include "log/daily_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include "log/utf16.h"

namespace vlfw {
namespace {

void AppendUtf16Le(std::string& out, std::u16string_view text) {
  for (const char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TLocalTime LocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&seconds, &tm);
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
    const TLocalTime now = clock_();
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const std::filesystem::path file = folder_ / DailyLogName(now);

    // O_EXCL tells whether this open created the file, and so whether it needs the mark. A link
    // is never followed and a FIFO never waited for; only a regular file is written.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    bool created = true;
    int fd = ::open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = ::open(file.c_str(), kFlags);
    }
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return;
    }

    std::string bytes;
    if (created) AppendUtf16Le(bytes, u"\uFEFF");
    AppendUtf16Le(bytes, Utf8ToUtf16(fmt::format("[{}]\t{}\r\n", FormatLogTime(now), line)));
    WriteAll(fd, bytes);
    ::close(fd);
  } catch (...) {
    // A line that cannot be written is dropped; the pane still shows it.
  }
}

}  // namespace vlfw
