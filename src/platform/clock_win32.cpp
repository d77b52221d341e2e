#include <windows.h>

#include "platform/clock.h"

namespace vlfw {
namespace {

// QueryPerformanceCounter: monotonic, sub-microsecond. Sleeps are the system's, whose grain is
// the system timer (1 ms while an update holds TFineTimer, else up to 15.6 ms).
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

}  // namespace vlfw
