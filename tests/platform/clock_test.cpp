#include "platform/clock.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace vlfw {
namespace {

// A paced pause may run late but never short, and both time lines agree.
TEST(SystemClock, SleepUntilNeverWakesEarly) {
  // On a thread of its own: pacing raises the thread that paces.
  std::thread([] {
    IClock& clock = SystemClock();
    for (int i = 0; i < 20; ++i) {
      const uint64_t deadline = clock.NowUs() + 300 + 50 * static_cast<uint64_t>(i);
      clock.SleepUntilUs(deadline);
      EXPECT_GE(clock.NowUs(), deadline);
    }
    const uint64_t ms = clock.NowMs();
    const uint64_t us = clock.NowUs();
    EXPECT_LE(ms, us / 1000);
    EXPECT_LE(us / 1000 - ms, 1000u);  // a loaded machine may stall between the two reads
  }).join();
}

// Clocks that only know milliseconds pace through SleepMs, rounding up.
TEST(SystemClock, DefaultPacingRoundsUpToWholeMilliseconds) {
  class TMsClock final : public IClock {
   public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override {
      slept.push_back(ms);
      now += ms;
    }
    uint64_t now = 10;
    std::vector<uint32_t> slept;
  } clock;
  clock.SleepUntilUs(clock.NowUs() + 1000);
  clock.SleepUntilUs(clock.NowUs() + 1001);
  clock.SleepUntilUs(clock.NowUs());  // already there: no sleep
  EXPECT_EQ(clock.slept, (std::vector<uint32_t>{1, 2}));
}

// The calling thread's scheduling: raised or ordinary.
bool Raised() {
#ifdef _WIN32
  return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_HIGHEST;
#else
  return (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_RR;
#endif
}

// A thread's first paced sleep raises it where the system allows, and nothing else: not the
// threads that never paced, not a thread the paced one starts.
TEST(SystemClock, PacingRaisesThePacingThreadAlone) {
  bool allowed = false;
  std::thread([&] { allowed = RaisePacingThread(); }).join();
  bool pacingRaised = !allowed;
  bool startedRaised = true;
  std::thread([&] {
    SystemClock().SleepUntilUs(SystemClock().NowUs() + 200);
    pacingRaised = Raised();
    std::thread([&] { startedRaised = Raised(); }).join();
  }).join();
  EXPECT_EQ(pacingRaised, allowed);
  EXPECT_FALSE(startedRaised);
  EXPECT_FALSE(Raised());
}

}  // namespace
}  // namespace vlfw
