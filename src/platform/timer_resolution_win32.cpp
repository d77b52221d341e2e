#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <mutex>

#include "platform/timer_resolution.h"
#include "platform/win32_function.h"

namespace vlfw {
namespace {

// Windows 11 drops a process's finer timer period while its window is minimised or hidden, and
// may run it slowly as background work (EcoQoS): either would stretch every FTDI pause. While a
// fine timer is held the process opts out of both, and hands them back to the system after.
// Windows 8 and later; a system without the call keeps its own ways.
void KeepFullSpeed(bool keep) {
  using TSetProcessInformation = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
  static const auto set =
      SystemFunction<TSetProcessInformation>(L"kernel32.dll", "SetProcessInformation");
  if (set == nullptr) return;
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = keep ? PROCESS_POWER_THROTTLING_EXECUTION_SPEED |
                                 PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
                           : 0;
  state.StateMask = 0;  // with the bits above taken in hand: neither throttling applies
  set(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

std::mutex gHeldMutex;
int gHeld = 0;  // fine timers alive

}  // namespace

TFineTimer::TFineTimer() : active_(timeBeginPeriod(1) == TIMERR_NOERROR) {
  const std::lock_guard lock(gHeldMutex);
  if (gHeld++ == 0) KeepFullSpeed(true);
}

TFineTimer::~TFineTimer() {
  {
    const std::lock_guard lock(gHeldMutex);
    if (--gHeld == 0) KeepFullSpeed(false);
  }
  if (active_) timeEndPeriod(1);
}

}  // namespace vlfw
