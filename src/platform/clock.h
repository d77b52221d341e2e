#pragma once
#include <cstdint>

namespace vlfw {

// Monotonic milliseconds and sleeping, injected so that time-outs, retries and long waits can be
// tested in no real time. Device code never reads the system clock directly.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// The real clock: std::chrono::steady_clock and std::this_thread::sleep_for.
IClock& SystemClock();

}  // namespace vlfw
