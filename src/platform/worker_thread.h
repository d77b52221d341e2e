#pragma once
#include <functional>
#include <thread>
#include <utility>

namespace vlfw {

// The thread of a worker (an identification pass, an update): runs the body and then `onDone`
// on a new thread. Join and Detach do nothing to a thread that is not running; destroying a
// running one waits for it.
class TWorkerThread {
 public:
  TWorkerThread() = default;
  ~TWorkerThread() { Join(); }
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  void Start(std::function<void()> body, std::function<void()> onDone) {
    thread_ = std::thread([body = std::move(body), onDone = std::move(onDone)] {
      body();
      onDone();
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Detach() {
    if (thread_.joinable()) thread_.detach();
  }

 private:
  std::thread thread_;
};

}  // namespace vlfw
