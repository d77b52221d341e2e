#pragma once
#include <ctime>
#include <string>

namespace vlfw {

// The local calendar time of `t`.
std::tm LocalTm(std::time_t t);
// How far local time at `t` is ahead of UTC, in seconds (negative west of Greenwich).
long UtcOffsetSeconds(std::time_t t);
// This computer's name; empty when it cannot be told.
std::string HostName();

}  // namespace vlfw
