#include <windows.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/pacing.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace vlfw {
namespace {

HANDLE NewHighResolutionTimer() {
  return CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                TIMER_ALL_ACCESS);
}

// Whether the system has high-resolution waitable timers (Windows 10 1803 and later). Where it
// has none, paced sleeps go through Sleep, whose grain is the system timer period (1 ms while an
// update holds TFineTimer, else up to 15.6 ms).
bool HighResolutionTimers() {
  static const bool available = [] {
    const HANDLE timer = NewHighResolutionTimer();
    if (timer == nullptr) return false;
    CloseHandle(timer);
    return true;
  }();
  return available;
}

// The calling thread's high-resolution timer, made on first use and closed when the thread ends;
// null when none can be had. Kept in a fiber-local slot whose callback closes it, not in a
// thread_local object: with MinGW's emulated TLS a thread_local's destructor can run after its
// storage was freed, and the thread then crashed on its way out.
HANDLE ThreadTimer() {
  static const DWORD slot = FlsAlloc([](void* timer) {
    if (timer != nullptr) CloseHandle(timer);
  });
  if (slot == FLS_OUT_OF_INDEXES) return nullptr;
  HANDLE timer = FlsGetValue(slot);
  if (timer == nullptr) {
    timer = NewHighResolutionTimer();
    if (timer != nullptr && !FlsSetValue(slot, timer)) {
      CloseHandle(timer);
      timer = nullptr;
    }
  }
  return timer;
}

// Waits `us` microseconds on the thread's timer; false if there is none or it failed.
bool WaitOnThreadTimer(uint64_t us) {
  const HANDLE timer = ThreadTimer();
  LARGE_INTEGER due{};
  due.QuadPart = -static_cast<LONGLONG>(us * 10);  // relative, in 100 ns units
  return timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
         WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

// QueryPerformanceCounter: monotonic, sub-microsecond.
class TPerformanceClock final : public IClock {
 public:
  TPerformanceClock() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    frequency_ = static_cast<uint64_t>(frequency.QuadPart > 0 ? frequency.QuadPart : 1);
  }
  uint64_t NowMs() override { return NowUs() / 1000; }
  void SleepMs(uint32_t ms) override { Sleep(ms); }
  uint64_t NowUs() override {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    const uint64_t ticks = static_cast<uint64_t>(count.QuadPart);
    // In two parts, so that ticks * 1000000 cannot overflow.
    return ticks / frequency_ * 1000000 + ticks % frequency_ * 1000000 / frequency_;
  }
  void SleepUntilUs(uint64_t deadlineUs) override {
    uint64_t now = NowUs();
    if (now >= deadlineUs) return;
    if (!HighResolutionTimers()) {
      Sleep(static_cast<DWORD>((deadlineUs - now + 999) / 1000));
      return;
    }
    // As on Linux: wake the usual lateness early and spin the rest, at most a tenth of a pause.
    thread_local TWakeGuess guess;
    if (deadlineUs - now > guess.EarlyUs()) {
      const TWakeGuess::TSleeping sleeping;
      const uint64_t wakeAt = deadlineUs - guess.EarlyUs();
      if (!WaitOnThreadTimer(wakeAt - now)) {
        Sleep(static_cast<DWORD>((deadlineUs - now + 999) / 1000));
        return;
      }
      now = NowUs();
      guess.Learn(now - std::min(now, wakeAt));
    }
    while (now < deadlineUs) now = NowUs();
  }

 private:
  uint64_t frequency_ = 1;
};

}  // namespace

void IClock::SleepUntilUs(uint64_t deadlineUs) {
  const uint64_t now = NowUs();
  if (deadlineUs > now) SleepMs(static_cast<uint32_t>((deadlineUs - now + 999) / 1000));
}

IClock& SystemClock() {
  static TPerformanceClock clock;
  return clock;
}

TPauseMethod SystemPauseMethod() {
  return HighResolutionTimers() ? pmHighResolutionTimer : pmSleep;
}

}  // namespace vlfw
