#include "platform/timer_resolution.h"

namespace vlfw {

// Linux sleeps with the high-resolution timer already (see clock_linux.cpp).
TFineTimer::TFineTimer() = default;
TFineTimer::~TFineTimer() = default;

}  // namespace vlfw
