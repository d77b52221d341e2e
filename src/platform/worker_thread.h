#pragma once
#include <functional>
#include <future>
#include <thread>

namespace vlfw {

// The thread of a worker (an identification pass, an update): runs the body and then `onDone`
// on a new thread. The thread is created by a launcher thread of the process's own, so that Start
// costs the caller (the window's thread, which may start sixteen updates in one turn) a hand-over
// instead of a stack and a thread each. Start waits for a previous run to end. Join and Detach do
// nothing to a thread that is not running; destroying a running one waits for it.
class TWorkerThread {
 public:
  TWorkerThread() = default;
  ~TWorkerThread() { Join(); }
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  void Start(std::function<void()> body, std::function<void()> onDone);
  void Join();
  void Detach();

 private:
  // The launched thread once the launcher has made it.
  std::thread& Thread();

  std::future<std::thread> launching_;
  std::thread thread_;
};

}  // namespace vlfw
