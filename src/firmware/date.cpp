/*
 * Converts between date-time parts and the day-count value through civil-calendar conversions
 * counted from 1970, shifted by kEpochDays to the 30 December 1899 origin. EncodeDateTime
 * validates every part first; DecodeDateTime accepts any value.
 */
#include "firmware/date.h"

#include <cmath>
#include <cstdint>

namespace vlfw {
namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counting years from March puts 29 February at a year's end, so January and February belong to
  // the year before.
  y -= m <= 2;
  // Floors toward minus infinity for negative years; each era is 400 years of 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<double> EncodeDateTime(const TDateTimeParts& p) {
  // Month is checked before Day, so DaysInMonth never indexes kDays with a month outside 1..12.
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
      p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 ||
      p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999) {
    return std::nullopt;
  }
  // 30 December 1899 is day 0, so 1 January 1900 gives 2.
  const double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) - kEpochDays);
  const double time =
      static_cast<double>(((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond) /
      static_cast<double>(kMsPerDay);
  // The fraction is subtracted on negative days: 29 December 1899 at 06:00 gives -1 - 0.25 =
  // -1.25.
  return days < 0 ? days - time : days + time;
}

TDateTimeParts DecodeDateTime(double value) {
  TDateTimeParts p;
  const double whole = std::trunc(value);
  int64_t ms = std::llround(std::fabs(value - whole) * static_cast<double>(kMsPerDay));
  // A fraction that rounds up to a whole day, such as 0.9999999999, is held at 23:59:59.999
  // instead of producing hour 24.
  if (ms >= kMsPerDay) ms = kMsPerDay - 1;
  // Truncation toward zero matches the away-from-zero fraction: -1.25 gives day -1 and 6 hours.
  CivilFromDays(static_cast<int64_t>(whole) + kEpochDays, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

}  // namespace vlfw
