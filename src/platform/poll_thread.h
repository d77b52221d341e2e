#pragma once
#include <functional>
#include <thread>

namespace vlfw {

// A thread that waits on one descriptor and hands each wake-up to a callback, until it is
// stopped (through an eventfd), the callback asks to end, or the descriptor reports an error or
// a hang-up. Stop (and the destructor) return once the thread has ended.
class TPollThread {
 public:
  // The poll(2) events of the descriptor; false ends the thread.
  using TOnReady = std::function<bool(short revents)>;

  TPollThread() = default;
  ~TPollThread() { Stop(); }
  TPollThread(const TPollThread&) = delete;
  TPollThread& operator=(const TPollThread&) = delete;

  // False when the thread could not be started.
  bool Start(int fd, TOnReady onReady);
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  void Run(int fd, const TOnReady& onReady) const;

  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace vlfw
