/*
 * Checks log.h helpers: the device column text, the mapping of raw integers to TLogKind, and
 * ILog's formatting helpers, which all end in the one overridden LogDevice.
 */
#include "log/log.h"

#include <gtest/gtest.h>

namespace vlfw {
namespace {

// Device 0 shows seven dashes. Any other number, negative ones too, is right-aligned in seven
// places and never cut.
TEST(DeviceColumn, NumberOrDashes) {
  const struct {
    int language;
    int32_t device;
    std::string_view expected;
  } cases[] = {
      {1, 0, "Device -------\t"},           {1, 1234567, "Device 1234567\t"},
      {1, 42, "Device      42\t"},          {1, -1, "Device      -1\t"},
      {1, 123456789, "Device 123456789\t"},  // wider than seven places: not cut
      {0, 0, "Прибор -------\t"},           {0, 7, "Прибор       7\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceColumn(c.language, c.device), c.expected);
}

// Only 1 and 2 map to error and success; any other value, negative or larger, is normal.
TEST(LogKind, AnythingButErrorAndSuccessIsNormal) {
  const struct {
    int kind;
    TLogKind expected;
  } cases[] = {{0, lkNormal}, {1, lkError},  {2, lkSuccess},
               {3, lkNormal}, {7, lkNormal}, {-1, lkNormal}};
  for (const auto& c : cases) EXPECT_EQ(NormaliseKind(c.kind), c.expected) << c.kind;
}

// Keeps only the last call. lastDevice starts at -5, so a helper that passes device 0 can be told
// apart from no call.
class CapturingLog : public ILog {
 public:
  void LogDevice(TLogKind kind, int32_t device, const std::string& text) override {
    lastKind = kind;
    lastDevice = device;
    lastText = text;
  }
  TLogKind lastKind = lkNormal;
  int32_t lastDevice = -5;
  std::string lastText;
};

TEST(ILog, HelpersFormatInTheCurrentLanguage) {
  const int saved = CurrentLanguage;
  CurrentLanguage = 1;
  CapturingLog log;
  log.LogFormat(lkError, msImageFileNotFound, std::string("a.eraw"));
  EXPECT_EQ(log.lastKind, lkError);
  // LogFormat and LogText report device 0, while LogDeviceFormat passes its device on.
  EXPECT_EQ(log.lastDevice, 0);
  EXPECT_EQ(log.lastText, "Firmware loading: File a.eraw not found");
  log.LogDeviceFormat(lkSuccess, 77, msSectorEraseOk, 12, 3);
  EXPECT_EQ(log.lastDevice, 77);
  EXPECT_EQ(log.lastText, "(    12) Erasing sector 3: \u041E\u041A");
  log.LogText(lkNormal, "x");
  EXPECT_EQ(log.lastDevice, 0);
  CurrentLanguage = saved;
}

}  // namespace
}  // namespace vlfw
