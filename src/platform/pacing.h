#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>

namespace vlfw {

// What the real clocks share for their paced sleeps: a paced sleep wakes before its deadline by
// the thread's usual wake-up lateness and spins the rest. Each thread learns its own lateness.
class TWakeGuess {
 public:
  // How long before the deadline to wake.
  uint64_t EarlyUs() const { return lateUs_; }
  // Takes in how late the last wake-up came after the time it asked for.
  void Learn(uint64_t lateUs) {
    const uint64_t late = std::min(lateUs, kMaxSpinUs);
    if (pacing_.load(std::memory_order_relaxed) <= 2) {
      // One or two devices: a spin costs little, so the guess follows the late wake-ups too.
      lateUs_ = late > lateUs_ ? (lateUs_ + late) / 2 : (lateUs_ * 15 + late) / 16;
    } else {
      // Many at once: quick to come down and slow to go up, so the guess follows the machine's
      // quickest wake-ups, not the late ones of a busy machine, where spinning would take the
      // CPU that other threads wait for.
      lateUs_ = late < lateUs_ ? (lateUs_ * 3 + late) / 4 : (lateUs_ * 31 + late) / 32;
    }
  }

  // Counts the threads in a paced sleep for as long as it lives: each FTDI update is one.
  class TSleeping {
   public:
    TSleeping() { pacing_.fetch_add(1, std::memory_order_relaxed); }
    ~TSleeping() { pacing_.fetch_sub(1, std::memory_order_relaxed); }
    TSleeping(const TSleeping&) = delete;
    TSleeping& operator=(const TSleeping&) = delete;
  };

  // Bounds the spin, and so its CPU: at most a tenth of a 1 ms pause.
  static constexpr uint64_t kMaxSpinUs = 100;

 private:
  static constexpr uint64_t kFirstGuessUs = 50;
  static inline std::atomic<int> pacing_{0};
  uint64_t lateUs_ = kFirstGuessUs;
};

}  // namespace vlfw
