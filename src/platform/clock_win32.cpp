#include <windows.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/pacing.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace vlfw {
namespace {

// A thread's high-resolution waitable timer (Windows 10 1803 and later); null where the system
// has none, and paced sleeps then go through Sleep, whose grain is the system timer period (1 ms
// while an update holds TFineTimer, else up to 15.6 ms).
class TThreadTimer {
 public:
  TThreadTimer()
      : handle_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                       TIMER_ALL_ACCESS)) {}
  ~TThreadTimer() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;
  bool HighResolution() const { return handle_ != nullptr; }
  // Waits `us` microseconds; false if the timer could not be used.
  bool Wait(uint64_t us) const {
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(us * 10);  // relative, in 100 ns units
    return handle_ != nullptr && SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE) &&
           WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
  }

 private:
  HANDLE handle_;
};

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
    thread_local const TThreadTimer timer;
    uint64_t now = NowUs();
    if (now >= deadlineUs) return;
    if (!timer.HighResolution()) {
      Sleep(static_cast<DWORD>((deadlineUs - now + 999) / 1000));
      return;
    }
    // As on Linux: wake the usual lateness early and spin the rest, at most a tenth of a pause.
    thread_local TWakeGuess guess;
    if (deadlineUs - now > guess.EarlyUs()) {
      const TWakeGuess::TSleeping sleeping;
      const uint64_t wakeAt = deadlineUs - guess.EarlyUs();
      if (!timer.Wait(wakeAt - now)) {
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
  static const bool highResolution = TThreadTimer().HighResolution();
  return highResolution ? pmHighResolutionTimer : pmSleep;
}

}  // namespace vlfw
