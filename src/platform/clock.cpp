#include "platform/clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace vlfw {
namespace {

// The threads in a paced sleep right now: each FTDI update that paces its chunks is one.
class TPacing {
 public:
  TPacing() { count_.fetch_add(1, std::memory_order_relaxed); }
  ~TPacing() { count_.fetch_sub(1, std::memory_order_relaxed); }
  TPacing(const TPacing&) = delete;
  TPacing& operator=(const TPacing&) = delete;
  static bool Few() { return count_.load(std::memory_order_relaxed) <= 2; }

 private:
  static inline std::atomic<int> count_{0};
};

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
    (void)precise;
    // Even without slack a wake-up comes tens of microseconds late (more in a virtual machine),
    // which is a tenth of a 1 ms pause. So the thread sleeps until its usual lateness before the
    // deadline and spins the rest. The lateness is learnt per thread; the spin is what an early
    // wake-up leaves, and a late one spins not at all.
    thread_local uint64_t wakeLateUs = kFirstGuessUs;
    uint64_t now = NowUs();
    if (now >= deadlineUs) return;
    if (deadlineUs - now > wakeLateUs) {
      const TPacing pacing;
      const uint64_t wakeAt = deadlineUs - wakeLateUs;
      const timespec at{static_cast<time_t>(wakeAt / 1000000),
                        static_cast<long>(wakeAt % 1000000 * 1000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
      }
      now = NowUs();
      const uint64_t late = std::min(now - std::min(now, wakeAt), kMaxSpinUs);
      if (TPacing::Few()) {
        // One or two devices: a spin costs little, so the guess follows the late wake-ups too.
        wakeLateUs = late > wakeLateUs ? (wakeLateUs + late) / 2 : (wakeLateUs * 15 + late) / 16;
      } else {
        // Many at once: quick to come down and slow to go up, so the guess follows the
        // machine's quickest wake-ups, not the late ones of a busy machine, where spinning would
        // take the CPU that other threads wait for.
        wakeLateUs =
            late < wakeLateUs ? (wakeLateUs * 3 + late) / 4 : (wakeLateUs * 31 + late) / 32;
      }
    }
    while (now < deadlineUs) now = NowUs();
  }

 private:
  static constexpr uint64_t kFirstGuessUs = 50;
  // Bounds the spin when the machine is loaded and wake-ups come late anyway.
  static constexpr uint64_t kMaxSpinUs = 100;
};

}  // namespace

void IClock::SleepUntilUs(uint64_t deadlineUs) {
  const uint64_t now = NowUs();
  if (deadlineUs > now) SleepMs(static_cast<uint32_t>((deadlineUs - now + 999) / 1000));
}

IClock& SystemClock() {
  static TSteadyClock clock;
  return clock;
}

}  // namespace vlfw
