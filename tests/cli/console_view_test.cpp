// The console view's station mode: a device-less error line is said once.
#include "cli/console_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lang/language.h"
#include "lang/messages.h"

namespace vlfw {
namespace {

// A view writing plain text to a temporary file, read back by Text.
class SayOnceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(file_, nullptr);
    view_.SayOnce();
  }
  void TearDown() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
    return text;
  }
  size_t Count(const std::string& part) {
    const std::string text = Text();
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  static std::string ScanError(int elapsedMs, int code) {
    return DeviceColumn(0, 0) + MsgF(msScanError, elapsedMs, code, 0);
  }

  std::FILE* file_ = std::tmpfile();
  TConsoleView view_{file_, TConsoleMode{}};
};

TEST_F(SayOnceTest, AScanErrorWithADifferentElapsedTimeIsSaidOnce) {
  for (int ms : {12, 1034, 99, 123456}) view_.AppendLogLine(lkError, ScanError(ms, 4));
  view_.AppendLogLine(lkError, ScanError(15, 5));  // another error is said
  EXPECT_EQ(Count(MsgF(msScanError, 0, 4, 0).substr(8)), 1u) << Text();
  EXPECT_EQ(Count(MsgF(msScanError, 0, 5, 0).substr(8)), 1u) << Text();
  view_.ForgetSaid();
  view_.AppendLogLine(lkError, ScanError(20, 4));
  EXPECT_EQ(Count(MsgF(msScanError, 0, 4, 0).substr(8)), 2u) << Text();
}

TEST_F(SayOnceTest, DeviceLinesAndOtherKindsAreAlwaysSaid) {
  for (int i = 0; i < 2; ++i) {
    view_.AppendDeviceLogLine(lkError, 6000, false, DeviceColumn(0, 6000) + "refused");
    view_.AppendLogLine(lkNormal, DeviceColumn(0, 0) + "listing");
  }
  EXPECT_EQ(Count("refused"), 2u) << Text();
  EXPECT_EQ(Count("listing"), 2u) << Text();
}

TEST_F(SayOnceTest, AParenthesisThatIsNoElapsedTimeIsPartOfTheLine) {
  view_.AppendLogLine(lkError, DeviceColumn(0, 0) + "(COM5) No reply");
  view_.AppendLogLine(lkError, DeviceColumn(0, 0) + "(COM6) No reply");
  EXPECT_EQ(Count("No reply"), 2u) << Text();
}

// An all-day session of lines that differ keeps only the last few: the oldest is said again.
TEST_F(SayOnceTest, OnlyTheLatestLinesAreRemembered) {
  const auto line = [](int n) {
    return DeviceColumn(0, 0) + "Exception \"" + std::to_string(n) + "\"";
  };
  for (int n = 0; n < 1000; ++n) view_.AppendLogLine(lkError, line(n));
  view_.AppendLogLine(lkError, line(999));  // recent: left out
  view_.AppendLogLine(lkError, line(0));    // long forgotten: said again
  EXPECT_EQ(Count("\"999\""), 1u);
  EXPECT_EQ(Count("\"0\""), 2u);
}

}  // namespace
}  // namespace vlfw
