#pragma once

namespace vlfw {

// While one lives, the system timer runs at 1 ms, so that the FTDI channel's 1 ms pauses last
// about 1 ms (Windows: timeBeginPeriod(1) / timeEndPeriod(1); elsewhere nothing to do).
class TFineTimer {
 public:
  TFineTimer();
  ~TFineTimer();
  TFineTimer(const TFineTimer&) = delete;
  TFineTimer& operator=(const TFineTimer&) = delete;

 private:
  [[maybe_unused]] bool active_ = false;  // Windows: the period was granted
};

}  // namespace vlfw
