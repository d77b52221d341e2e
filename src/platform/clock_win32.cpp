#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/clock.h"
#include "platform/pacing.h"
#include "platform/timer_resolution.h"
#include "platform/win32_function.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace vlfw {
namespace {

HANDLE NewHighResolutionTimer() {
  return CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                TIMER_ALL_ACCESS);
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

// ntdll's relative delay in 100 ns units, what Sleep itself calls: on Windows it ends on a tick
// of the system timer, but where the system maps it onto a precise sleep of its own (Wine does)
// it ends within tens of microseconds, while a waitable timer there ends on a whole millisecond.
using TDelayExecution = LONG(WINAPI*)(BOOLEAN alertable, PLARGE_INTEGER interval);
TDelayExecution DelayExecution() {
  static const auto delay = SystemFunction<TDelayExecution>(L"ntdll.dll", "NtDelayExecution");
  return delay;
}

// Waits about `us` microseconds by `method`; false if the method is not there or failed.
bool WaitBy(TPauseMethod method, uint64_t us) {
  switch (method) {
    case pmHighResolutionTimer:
      return WaitOnThreadTimer(us);
    case pmDelayExecution: {
      const TDelayExecution delay = DelayExecution();
      LARGE_INTEGER interval{};
      interval.QuadPart = -static_cast<LONGLONG>(us * 10);
      return delay != nullptr && delay(FALSE, &interval) >= 0;
    }
    default:
      Sleep(static_cast<DWORD>((us + 999) / 1000));
      return true;
  }
}

// QueryPerformanceCounter: monotonic, sub-microsecond.
uint64_t NowUs() {
  static const uint64_t frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<uint64_t>(f.QuadPart > 0 ? f.QuadPart : 1);
  }();
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  const uint64_t ticks = static_cast<uint64_t>(count.QuadPart);
  // In two parts, so that ticks * 1000000 cannot overflow.
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

// The wait whose wake-ups come least late here, measured once with a few half-millisecond
// waits each (about 10 ms in all) under the 1 ms timer period an update holds. Sleep, which
// cannot wait less than a whole period, is the fallback.
TPauseMethod MeasureBestWait() {
  const TFineTimer fine;
  TPauseMethod best = pmSleep;
  uint64_t bestLateUs = UINT64_MAX;
  for (const TPauseMethod method : {pmHighResolutionTimer, pmDelayExecution}) {
    constexpr uint64_t kWaitUs = 500;
    std::array<uint64_t, 5> late{};
    bool works = true;
    for (uint64_t& l : late) {
      const uint64_t start = NowUs();
      works = works && WaitBy(method, kWaitUs);
      l = NowUs() - start;
      l -= std::min(l, kWaitUs);
    }
    std::sort(late.begin(), late.end());
    if (works && late[late.size() / 2] < bestLateUs) {
      best = method;
      bestLateUs = late[late.size() / 2];
    }
  }
  return best;
}

TPauseMethod BestWait() {
  static const TPauseMethod method = MeasureBestWait();
  return method;
}

class TPerformanceClock final : public IClock {
 public:
  uint64_t NowMs() override { return NowUs() / 1000; }
  void SleepMs(uint32_t ms) override { Sleep(ms); }
  uint64_t NowUs() override { return vlfw::NowUs(); }
  void SleepUntilUs(uint64_t deadlineUs) override {
    thread_local const bool ahead = RaisePacingThread();
    (void)ahead;
    uint64_t now = NowUs();
    if (now >= deadlineUs) return;
    const TPauseMethod method = BestWait();
    if (method == pmSleep) {
      WaitBy(pmSleep, deadlineUs - now);
      return;
    }
    // As on Linux: wake the usual lateness early and spin the rest, at most a tenth of a pause.
    thread_local TWakeGuess guess;
    if (deadlineUs - now > guess.EarlyUs()) {
      const TWakeGuess::TSleeping sleeping;
      const uint64_t wakeAt = deadlineUs - guess.EarlyUs();
      if (!WaitBy(method, wakeAt - now)) {
        WaitBy(pmSleep, deadlineUs - now);
        return;
      }
      now = NowUs();
      guess.Learn(now - std::min(now, wakeAt));
    }
    while (now < deadlineUs) now = NowUs();
  }
};

}  // namespace

bool RaisePacingThread() {
  // Above the normal threads of every process, boosted ones included most of the time; below
  // time-critical and real-time ones.
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0;
}

void IClock::SleepUntilUs(uint64_t deadlineUs) {
  const uint64_t now = NowUs();
  if (deadlineUs > now) SleepMs(static_cast<uint32_t>((deadlineUs - now + 999) / 1000));
}

IClock& SystemClock() {
  static TPerformanceClock clock;
  return clock;
}

TPauseMethod SystemPauseMethod() {
  return BestWait();
}

}  // namespace vlfw
