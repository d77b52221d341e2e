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
  // Microseconds on the same time line, for pacing. By default NowMs() in microseconds.
  virtual uint64_t NowUs() { return NowMs() * 1000; }
  // Sleeps until NowUs() has reached `deadlineUs`: never less, and as little more as the system
  // allows. Pacing to a deadline taken from the previous event keeps a pause's length without
  // adding each sleep's overshoot to the next. By default through SleepMs, rounded up.
  virtual void SleepUntilUs(uint64_t deadlineUs);
};

// The real clock: the monotonic clock; SleepUntilUs sleeps to an absolute deadline with the
// calling thread's timer slack at its minimum, and spins the last few tens of microseconds that
// a wake-up would overshoot by. A thread's first paced sleep also raises it with
// RaisePacingThread.
IClock& SystemClock();

// Puts the calling thread ahead of the machine's ordinary threads where the system lets this
// user do so without asking: a thread that sleeps between paced writes then wakes on time beside
// busy programs, which at an equal priority could hold it off for a time slice. Linux: the
// lowest real-time priority (round robin, not passed on to children), allowed by RLIMIT_RTPRIO
// (0 unless an administrator grants it) or CAP_SYS_NICE; Windows: THREAD_PRIORITY_HIGHEST,
// open to every user. Returns whether it was raised; it stays so until the thread ends (each
// update and identification pass has a thread of its own).
bool RaisePacingThread();

// How the real clock's paced sleeps wait on this system.
enum TPauseMethod : int {
  pmAbsoluteSleep,        // to an absolute deadline on the monotonic clock (Linux)
  pmHighResolutionTimer,  // a high-resolution waitable timer (Windows 10 1803 and later)
  pmSleep,                // Sleep, in steps of the system timer period (1 ms during an update)
  pmDelayExecution,       // ntdll's relative delay in 100 ns units (precise under Wine)
};
// On Windows the wait is chosen by measuring, once, which one wakes least late.
TPauseMethod SystemPauseMethod();

}  // namespace vlfw
