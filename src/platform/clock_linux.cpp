#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/pacing.h"

namespace vlfw {
namespace {

class TSteadyClock final : public IClock {
 public:
  uint64_t NowMs() override { return NowUs() / 1000; }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // steady_clock is CLOCK_MONOTONIC, which SleepUntilUs sleeps on.
  uint64_t NowUs() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void SleepUntilUs(uint64_t deadlineUs) override {
    // The kernel may let a sleep run late by the thread's timer slack (50 us by default): ask
    // for none, once per thread.
    thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    thread_local const bool ahead = RaisePacingThread();
    (void)precise;
    (void)ahead;
    // Even without slack a wake-up comes tens of microseconds late (more in a virtual machine),
    // which is a tenth of a 1 ms pause: wake that much early and spin the rest.
    thread_local TWakeGuess guess;
    uint64_t now = NowUs();
    if (now >= deadlineUs) return;
    if (deadlineUs - now > guess.EarlyUs()) {
      const TWakeGuess::TSleeping sleeping;
      const uint64_t wakeAt = deadlineUs - guess.EarlyUs();
      const timespec at{static_cast<time_t>(wakeAt / 1000000),
                        static_cast<long>(wakeAt % 1000000 * 1000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
      }
      now = NowUs();
      guess.Learn(now - std::min(now, wakeAt));
    }
    while (now < deadlineUs) now = NowUs();
  }
};

}  // namespace

bool RaisePacingThread() {
  // Only the lowest real-time priority: above every ordinary thread, below any real-time one
  // the system has. A thread of this policy that never slept would be held by the kernel's
  // real-time throttling; ours sleeps most of each millisecond.
  const sched_param lowest{.sched_priority = sched_get_priority_min(SCHED_RR)};
  return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &lowest) == 0;
}

void IClock::SleepUntilUs(uint64_t deadlineUs) {
  const uint64_t now = NowUs();
  if (deadlineUs > now) SleepMs(static_cast<uint32_t>((deadlineUs - now + 999) / 1000));
}

IClock& SystemClock() {
  static TSteadyClock clock;
  return clock;
}

TPauseMethod SystemPauseMethod() {
  return pmAbsoluteSleep;
}

}  // namespace vlfw
