#pragma once
#include <cstdint>

namespace vlfw {

// The window's process exit code: 1 only after an automatic close that followed a successful
// update; -1 in every other case (a user's close, a refused or failed start).
enum TWindowExit : int32_t {
  weDefault = -1,
  weAutoClosed = 1,
};

}  // namespace vlfw
