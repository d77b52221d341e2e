/*
 * Checks TDailyLog, which appends each line to a file named after its date (YYYYMMDD.log) in a
 * given folder. Lines are stored as UTF-16LE, and the byte order mark is written only when the
 * file is created. Each line is prefixed "[dd.mm.yyyy hh:mm:ss.mmm]" and a TAB and ends in CR LF.
 * The fixture makes a fresh temporary folder and passes a clock that returns the mutable `now`, so
 * a test can move the time between writes. Other tests cover silent failures that are retried on
 * the next write, refusal of links and FIFOs, and FormatLogTime, DailyLogName and LocalNow.
 */
#include "log/daily_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "log/utf16.h"

namespace vlfw {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so the CR LF pairs and UTF-16 bytes arrive exactly as on disk.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// UTF-16LE bytes of a UTF-8 text.
std::string Le(std::string_view utf8) {
  std::string out;
  // Each UTF-16 unit is written low byte first. A character outside the BMP is a surrogate pair:
  // two units, four bytes.
  for (char16_t unit : Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

// FF FE is the UTF-16 little-endian byte order mark.
const std::string kBom = "\xFF\xFE";

class DailyLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in the buffer in place, so it needs the string's writable data.
    // The ASSERT stops the test when no folder could be made.
    std::string pattern = (fs::temp_directory_path() / "vlfw-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  TDailyLog::TClock Clock() {
    // The lambda captures `this`, not a copy of `now`, so each Write sees changes made after the
    // log was built.
    return [this] { return now; };
  }

  fs::path root_;
  // Fields in order: year, month, day, hour, minute, second, millisecond, as FormatLogTime below
  // shows.
  TLocalTime now{2026, 11, 14, 9, 30, 5, 7};
};

TEST(LogTime, Formats) {
  EXPECT_EQ(FormatLogTime({2026, 1, 2, 3, 4, 5, 6}), "02.01.2026 03:04:05.006");
  // The year is padded to four digits: 999 becomes 0999.
  EXPECT_EQ(FormatLogTime({999, 12, 31, 23, 59, 59, 999}), "31.12.0999 23:59:59.999");
  EXPECT_EQ(DailyLogName({2026, 1, 2, 3, 4, 5, 6}), "20260102.log");
}

TEST_F(DailyLogTest, FirstLineCreatesFolderAndFileWithTheMark) {
  const fs::path folder = root_ / "a" / "b" / "Logs";
  // None of a/b/Logs exists yet; the first Write must create the whole chain.
  const TDailyLog log(folder, Clock());
  log.Write("Device -------\tFirmware is loaded from resources");
  EXPECT_EQ(ReadAll(folder / "20261114.log"),
            kBom + Le("[14.11.2026 09:30:05.007]\tDevice -------\tFirmware is loaded from "
                      "resources\r\n"));
}

TEST_F(DailyLogTest, LaterLinesAppendWithoutASecondMark) {
  const TDailyLog log(root_, Clock());
  log.Write("one");
  now.Millisecond = 8;
  log.Write("Прибор 1234567\t(    12)\tЧасть 1 из 3 \u041E\u041A");
  now.Millisecond = 9;
  const std::vector<std::string> batch = {"two", "three"};
  // Both lines of a batch carry the same timestamp (.009).
  log.Write(batch);
  log.Write(std::vector<std::string>{});  // nothing, not even an empty append
  EXPECT_EQ(ReadAll(root_ / "20261114.log"),
            kBom + Le("[14.11.2026 09:30:05.007]\tone\r\n") +
                Le("[14.11.2026 09:30:05.008]\tПрибор 1234567\t(    12)\tЧасть 1 из 3 "
                   "\u041E\u041A\r\n") +
                Le("[14.11.2026 09:30:05.009]\ttwo\r\n") +
                Le("[14.11.2026 09:30:05.009]\tthree\r\n"));
}

TEST_F(DailyLogTest, ANewDayStartsANewFile) {
  const TDailyLog log(root_, Clock());
  log.Write("before");
  // The file is chosen by the time of each write, so "before" stays in the 14th's file and "after"
  // opens the 15th's, with its own mark.
  now = {2026, 11, 15, 0, 0, 0, 0};
  log.Write("after");
  EXPECT_EQ(ReadAll(root_ / "20261114.log"), kBom + Le("[14.11.2026 09:30:05.007]\tbefore\r\n"));
  EXPECT_EQ(ReadAll(root_ / "20261115.log"), kBom + Le("[15.11.2026 00:00:00.000]\tafter\r\n"));
}

TEST_F(DailyLogTest, AnExistingFileIsAppendedTo) {
  // A file that already exists gets no second mark, whatever its earlier content.
  std::ofstream(root_ / "20261114.log", std::ios::binary) << kBom << Le("old\r\n");
  TDailyLog(root_, Clock()).Write("new");
  EXPECT_EQ(ReadAll(root_ / "20261114.log"),
            kBom + Le("old\r\n") + Le("[14.11.2026 09:30:05.007]\tnew\r\n"));
}

TEST_F(DailyLogTest, InvalidUtf8IsReplacedNotDropped) {
  TDailyLog(root_, Clock())
      .Write(
          "a\xFF"
          "b");
  // The stray 0xFF becomes U+FFFD (EF BF BD in UTF-8), and both neighbouring letters are kept.
  EXPECT_EQ(ReadAll(root_ / "20261114.log"), kBom + Le("[14.11.2026 09:30:05.007]\ta\xEF\xBF\xBD"
                                                       "b\r\n"));
}

// None of these writes may throw, and each must leave the blocking file or folder in place.
TEST_F(DailyLogTest, FailuresAreSilentAndTheNextLineTriesAgain) {
  // The folder's place is taken by a file, then the day's file name by a folder.
  std::ofstream(root_ / "Logs") << "x";
  const TDailyLog blocked(root_ / "Logs", Clock());
  blocked.Write("lost");
  EXPECT_TRUE(fs::is_regular_file(root_ / "Logs"));
  const TDailyLog nested(root_ / "Logs" / "deeper", Clock());
  nested.Write("lost");

  fs::create_directories(root_ / "ok" / "20261114.log");
  const TDailyLog taken(root_ / "ok", Clock());
  taken.Write("lost");
  EXPECT_TRUE(fs::is_directory(root_ / "ok" / "20261114.log"));

  // Once the blocker is gone, the same log object creates the folder on its next write, so an
  // earlier failure is not remembered.
  fs::remove(root_ / "Logs");
  blocked.Write("kept");
  EXPECT_EQ(ReadAll(root_ / "Logs" / "20261114.log"),
            kBom + Le("[14.11.2026 09:30:05.007]\tkept\r\n"));
}

TEST_F(DailyLogTest, OnlyARegularFileIsWrittenNeverALinkOrAFifo) {
  std::ofstream(root_ / "victim") << "keep";
  fs::create_directories(root_ / "link");
  // The day's name is a link to an existing file, and that file must stay unchanged.
  fs::create_symlink(root_ / "victim", root_ / "link" / "20261114.log");
  TDailyLog(root_ / "link", Clock()).Write("lost");
  EXPECT_EQ(ReadAll(root_ / "victim"), "keep");
  fs::create_directories(root_ / "dangling");
  // A dangling link must not lead to its target being created.
  fs::create_symlink(root_ / "nowhere", root_ / "dangling" / "20261114.log");
  TDailyLog(root_ / "dangling", Clock()).Write("lost");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));

  // A FIFO without a reader must not block the line, nor one with a reader receive it.
  fs::create_directories(root_ / "fifo");
  const fs::path fifo = root_ / "fifo" / "20261114.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The write runs on a worker thread, so an open that blocks hangs only the worker and the wait
  // below stays bounded.
  auto written =
      std::async(std::launch::async, [&] { TDailyLog(root_ / "fifo", Clock()).Write("x"); });
  if (written.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the write blocked on a FIFO";
    ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));  // lets the blocked open go on
  }
  // get() rethrows anything the worker threw.
  written.get();
  // With a reader now open, a second write must still deliver no byte. read gives 0 or -1 (no
  // data), so both count as nothing received.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  TDailyLog(root_ / "fifo", Clock()).Write("x");
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

// Reads the real clock, so only the ranges of the fields are checked.
TEST(LocalNow, GivesAPlausibleTime) {
  const TLocalTime t = LocalNow();
  EXPECT_GE(t.Year, 2000);
  EXPECT_TRUE(t.Month >= 1 && t.Month <= 12);
  EXPECT_TRUE(t.Day >= 1 && t.Day <= 31);
  EXPECT_TRUE(t.Hour >= 0 && t.Hour <= 23);
  EXPECT_TRUE(t.Millisecond >= 0 && t.Millisecond <= 999);
}

}  // namespace
}  // namespace vlfw
