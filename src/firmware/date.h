#pragma once
#include <optional>

namespace vlfw {

// Date-times as days since 30 December 1899 with the time of day as fraction. Before that day
// the fraction counts away from zero (-1.25 is 29 December 1899, 06:00).
struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Nothing when the parts are no valid date and time (year 1..9999, hour 0..23, ...).
std::optional<double> EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(double value);

}  // namespace vlfw
