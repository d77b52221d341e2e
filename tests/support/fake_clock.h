#pragma once
// Fake time for unit tests: it moves only when somebody sleeps, and each sleep goes on the one
// timeline of what happened, which fakes of library calls write to as well.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace vlfw::test {

// What happened, in order: fake library calls and sleeps share one timeline.
inline std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}

class TFakeClock final : public IClock {
 public:
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override {
    now += ms;
    sleeps.push_back(ms);
    Events().push_back("sleep " + std::to_string(ms));
  }
  uint64_t now = 1000;
  std::vector<uint32_t> sleeps;
};

}  // namespace vlfw::test
