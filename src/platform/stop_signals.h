#pragma once
#include <functional>
#include <string_view>
#include <thread>

namespace vlfw {

// SIGINT, SIGTERM and SIGHUP while an object lives (Windows: Ctrl+C, Ctrl+Break and the console's
// close, through a console control handler that releases a semaphore the thread waits on). The
// handler only writes the signal number to a pipe; a thread of this object reads it and calls
// `onSignal` with how many have come so far. The callback runs on that thread: post to the main
// thread for anything more than a last word.
class TStopSignals {
 public:
  explicit TStopSignals(std::function<void(int count)> onSignal);
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

 private:
  void Watch();

  std::function<void(int)> onSignal_;
#ifdef _WIN32
  void* pending_ = nullptr;  // HANDLEs: the semaphore and the quit event
  void* quit_ = nullptr;
#else
  int fds_[2] = {-1, -1};
#endif
  std::thread watcher_;
};

// A write to a pipe whose reader left fails (EPIPE) instead of ending the process (SIGPIPE); no
// such signal on Windows.
void IgnoreBrokenPipes();

// Writes `text` to stdout or stderr in one unbuffered call, bypassing stdio (whose lock another
// thread may hold): for the last words before a process ends at once.
void WriteUnbuffered(bool toStderr, std::string_view text);

}  // namespace vlfw
