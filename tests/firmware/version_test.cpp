/*
 * Tests TFirmwareVersion: Parse splits "family-major.minor" plus a trailing suffix into Family,
 * Version = major * 100 + minor held as uint16_t, and Suffix; VersionText and DateText render a
 * record; and a fresh record has fixed defaults. The parse table shows what a failure leaves: with
 * no dash, Family is empty and Version and Suffix are kept; with a dash but unreadable numbers,
 * Family is set and the rest is kept.
 */
#include "firmware/version.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "firmware/date.h"
#include "lang/language.h"

namespace vlfw {
namespace {

struct ParseCase {
  std::string_view text;
  bool result;
  std::string_view family;
  uint16_t version;
  std::string_view suffix;
  std::string_view rendered;
};

TEST(FirmwareVersionParse, Table) {
  // Each parse starts from a record holding Version 777 and Suffix "old", to show what a
  // failure leaves alone.
  const ParseCase cases[] = {
      {"VLKS-12.34", true, "VLKS", 1234, "", "VLKS-12.34"},
      {"VLKS-1.5", true, "VLKS", 105, "", "VLKS-1.05"},
      {"VLKS-1.05", true, "VLKS", 105, "", "VLKS-1.05"},
      {"VLKS-1.50", true, "VLKS", 150, "", "VLKS-1.50"},
      {"VLKS-1.123", true, "VLKS", 223, "", "VLKS-2.23"},  // minor carries into major
      {"VLKS-12.34b", true, "VLKS", 1234, "b", "VLKS-12.34b"},
      {"VLKS-12.34 rc ", true, "VLKS", 1234, "rc", "VLKS-12.34rc"},
      {"VLKS-12.34\t\x01", true, "VLKS", 1234, "", "VLKS-12.34"},
      {"VLKS-12.34.5x", true, "VLKS", 1234, "x", "VLKS-12.34x"},
      {"VLKS-1.5-2", true, "VLKS", 105, "-2", "VLKS-1.05-2"},
      {"VLKS-+1.-5", true, "VLKS", 95, "+1.-5", "VLKS-0.95+1.-5"},
      // "%d" skips blanks, the digit skipping does not: the blank keeps the numbers.
      {"VLKS- 7. 8", true, "VLKS", 708, "7. 8", "VLKS-7.087. 8"},
      {"VLKS-655.36", true, "VLKS", 0, "", "?????"},  // 65536 wraps to 0
      {std::string_view("VLKS-1.5\0junk", 13), true, "VLKS", 105, "", "VLKS-1.05"},
      {"vl ks-1.0", true, "vl ks", 100, "", "vl ks-1.00"},  // family kept as it is
      {"Unknown", true, "unk", 1, "old", "Empty"},
      {"unknown", false, "", 777, "old", "-7.77old"},  // no dash: empty family
      {"VLKS12.34", false, "", 777, "old", "-7.77old"},
      {"-1.5", false, "", 777, "old", "-7.77old"},
      {"", false, "", 777, "old", "-7.77old"},
      {"VLKS-beta", false, "VLKS", 777, "old", "VLKS-7.77old"},
      {"VLKS-12", false, "VLKS", 777, "old", "VLKS-7.77old"},
      {"VLKS-12.", false, "VLKS", 777, "old", "VLKS-7.77old"},
      {"VLKS-12 .3", false, "VLKS", 777, "old", "VLKS-7.77old"},
      {"VLKS-.5", false, "VLKS", 777, "old", "VLKS-7.77old"},
      {"A-B-1.5", false, "A", 777, "old", "A-7.77old"},
  };
  for (const ParseCase& c : cases) {
    // A fresh record for each case, so what one case leaves cannot affect the next.
    TFirmwareVersion record;
    record.Version = 777;
    record.Suffix = "old";
    EXPECT_EQ(record.Parse(c.text), c.result) << c.text;
    EXPECT_EQ(record.Family, c.family) << c.text;
    EXPECT_EQ(record.Version, c.version) << c.text;
    EXPECT_EQ(record.Suffix, c.suffix) << c.text;
    EXPECT_EQ(record.VersionText(), c.rendered) << c.text;
  }
}

// Parse writes only Family, Version and Suffix; the date, address and SD fields keep their earlier
// values.
TEST(FirmwareVersionParse, TouchesNoImageField) {
  TFirmwareVersion record;
  record.BuildDate = 5;
  record.StartAddress = 4096;
  record.SdId = 7;
  ASSERT_TRUE(record.Parse("VLBT-1.00"));
  EXPECT_EQ(record.BuildDate, 5);
  EXPECT_EQ(record.StartAddress, 4096u);
  EXPECT_EQ(record.SdId, 7u);
  EXPECT_FALSE(record.IsVlbt);  // only the image parser sets it
}

TEST(FirmwareVersion, FreshRecord) {
  const TFirmwareVersion record;
  EXPECT_EQ(record.Version, 0);
  EXPECT_EQ(record.SdId, 0xFFFFFFFFu);
  EXPECT_EQ(record.StartAddress, 0u);
  EXPECT_FALSE(record.IsVlbt);
  EXPECT_EQ(record.VersionText(), "?????");
  // A BuildDate of 0 renders as the msVersionUnknown text.
  EXPECT_EQ(record.DateText(), Msg(msVersionUnknown));
}

struct RenderCase {
  std::string_view family;
  uint16_t version;
  std::string_view suffix;
  std::string_view rendered;
};

TEST(FirmwareVersion, VersionTextTable) {
  const RenderCase cases[] = {
      {"unk", 0, "", "Empty"},  // "unk" wins over everything
      {"unk", 1234, "x", "Empty"},
      {"VLKS", 0, "x", "?????"},
      {"VLKS", 7, "", "VLKS-0.07"},
      {"VLKS", 100, "", "VLKS-1.00"},
      {"VLKS", 65535, "z", "VLKS-655.35z"},
      {"", 105, "", "-1.05"},
  };
  for (const RenderCase& c : cases) {
    TFirmwareVersion record;
    record.Family = c.family;
    record.Version = c.version;
    record.Suffix = c.suffix;
    EXPECT_EQ(record.VersionText(), c.rendered);
  }
}

TEST(FirmwareVersion, DateTextTable) {
  const int saved = CurrentLanguage;
  CurrentLanguage = 1;
  const struct {
    double value;
    std::string_view rendered;
  } cases[] = {
      {0, "unknown"},
      {0.75, "unknown"},  // only the day count is tested
      {-0.5, "unknown"},
      {*EncodeDateTime({2019, 3, 5, 14, 7, 9, 0}), "05-03-2019 14:07:09"},
      {1.0, "31-12-1899 00:00:00"},
      {-1.25, "29-12-1899 06:00:00"},
      {*EncodeDateTime({9999, 12, 31, 23, 59, 59, 999}), "31-12-9999 23:59:59"},
  };
  for (const auto& c : cases) {
    TFirmwareVersion record;
    record.BuildDate = c.value;
    EXPECT_EQ(record.DateText(), c.rendered) << c.value;
  }
  // Language 0 gives the other text for an unknown date.
  CurrentLanguage = 0;
  EXPECT_EQ(TFirmwareVersion().DateText(), "неизвестна");
  CurrentLanguage = saved;
}

}  // namespace
}  // namespace vlfw
