#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include "platform/timer_resolution.h"

namespace vlfw {

TFineTimer::TFineTimer() : active_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

TFineTimer::~TFineTimer() {
  if (active_) timeEndPeriod(1);
}

}  // namespace vlfw
