/*
 * Tests that EncodeDateTime turns date-time parts into a day count whose fraction is the time of
 * day, that DecodeDateTime gives the same parts back, and that out-of-range parts are refused. For
 * each valid case the loop checks the truncated whole-day count, then the fraction against
 * milliseconds of the day over 86,400,000, then the round trip. Invalid parts must give an empty
 * optional.
 */
#include "firmware/date.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vlfw {
namespace {

// Compares field by field so the round trip can check a whole decoded record in one expectation.
bool operator==(const TDateTimeParts& a, const TDateTimeParts& b) {
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
         a.Minute == b.Minute && a.Second == b.Second && a.Millisecond == b.Millisecond;
}

struct ValidCase {
  TDateTimeParts parts;
  double days;  // whole days since 30 December 1899
};

TEST(DateTime, EncodesValidDatesAndDecodesThemBack) {
  // Negative days carry the time away from zero: 1899-12-29 06:00 must encode as -1.25, since
  // trunc gives the expected -1 only for that value and not for -0.75.
  const ValidCase cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0},      {{1899, 12, 30, 18, 0, 0, 0}, 0},
      {{1900, 1, 1, 0, 0, 0, 0}, 2},        {{2019, 3, 5, 14, 7, 9, 0}, 43529},
      {{2026, 11, 14, 9, 30, 0, 0}, 46340}, {{2020, 2, 29, 23, 59, 59, 999}, 43890},
      {{2000, 2, 29, 12, 0, 0, 0}, 36585},  {{1899, 12, 29, 6, 0, 0, 0}, -1},
      {{1, 1, 1, 0, 0, 0, 0}, -693593},     {{9999, 12, 31, 23, 59, 59, 999}, 2958465},
  };
  for (const ValidCase& c : cases) {
    const std::optional<double> value = EncodeDateTime(c.parts);
    ASSERT_TRUE(value.has_value()) << c.parts.Year << "-" << c.parts.Month << "-" << c.parts.Day;
    EXPECT_EQ(std::trunc(*value), c.days) << c.parts.Year;
    // fabs makes the fraction check hold for negative counts too: -1.25 minus -1 is -0.25, and its
    // magnitude matches 6 h = 21,600,000 ms / 86,400,000 = 0.25.
    const double fraction = std::fabs(*value - c.days);
    const double expected = (((c.parts.Hour * 60 + c.parts.Minute) * 60 + c.parts.Second) * 1000 +
                             c.parts.Millisecond) /
                            86400000.0;
    // 1e-9 of a day is about 0.09 ms, so an error of a whole millisecond is still caught.
    EXPECT_NEAR(fraction, expected, 1e-9) << c.parts.Year;
    EXPECT_TRUE(DecodeDateTime(*value) == c.parts) << c.parts.Year;
  }
}

TEST(DateTime, RefusesInvalidDatesAndTimes) {
  // Rejected: Feb 29 in 2019 and in 2100 (a century year not divisible by 400), days past the
  // month's end, day or month 0, month 13, years outside 1..9999, and any time field out of range
  // or negative.
  const TDateTimeParts cases[] = {
      {2019, 2, 29, 0, 0, 0, 0}, {2100, 2, 29, 0, 0, 0, 0}, {2020, 4, 31, 10, 0, 0, 0},
      {2020, 1, 32, 0, 0, 0, 0}, {2020, 1, 0, 0, 0, 0, 0},  {2020, 0, 1, 0, 0, 0, 0},
      {2020, 13, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0},
      {-5, 1, 1, 0, 0, 0, 0},    {2020, 1, 1, 24, 0, 0, 0}, {2020, 1, 1, -1, 0, 0, 0},
      {2020, 1, 1, 0, 60, 0, 0}, {2020, 1, 1, 0, 0, 60, 0}, {2020, 1, 1, 0, 0, 0, 1000},
      {2020, 1, 1, 0, 0, -1, 0},
  };
  for (const TDateTimeParts& p : cases) {
    EXPECT_FALSE(EncodeDateTime(p).has_value())
        << p.Year << "-" << p.Month << "-" << p.Day << " " << p.Hour << ":" << p.Minute << ":"
        << p.Second << "." << p.Millisecond;
  }
}

}  // namespace
}  // namespace vlfw
