#pragma once
// The time a simulated library spends inside its driver calls, kept only when VLFW_SIM_CPU names
// a folder (Linux). A benchmark that runs the loader over the library charges it to the library
// instead of to the loader: on a quiet machine it is the calls' CPU, the kernel's work for them
// included (transcript and flash writes, the yield of an empty read). Wall time rather than the
// thread's CPU clock, which costs a system call of about a microsecond to read.
#include <cstdint>

namespace vlfw::sim {

// Counts the time from construction to destruction on the calling thread when counting is on.
class TCallTime {
 public:
  TCallTime();
  ~TCallTime();
  TCallTime(const TCallTime&) = delete;
  TCallTime& operator=(const TCallTime&) = delete;

 private:
  uint64_t startNs_ = 0;
};

// Writes `library`.json to the VLFW_SIM_CPU folder (a process may load both libraries): for each
// calling thread that has ended (the main thread has as the process exits) its whole CPU, its
// time inside the calls and their number, and the sums of the last two; nothing when counting is
// off.
void WriteCallTimes(const char* library);

}  // namespace vlfw::sim
