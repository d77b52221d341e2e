#include "platform/worker_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace vlfw {
namespace {

// Makes the workers' threads, one after the other, on a thread of its own that lives as long as
// the process.
class TLauncher {
 public:
  TLauncher() : thread_([this] { Run(); }) {}
  ~TLauncher() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  TLauncher(const TLauncher&) = delete;
  TLauncher& operator=(const TLauncher&) = delete;

  std::future<std::thread> Launch(std::function<void()> run) {
    TJob job{std::move(run), {}};
    std::future<std::thread> launched = job.Launched.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return launched;
  }

 private:
  struct TJob {
    std::function<void()> Run;
    std::promise<std::thread> Launched;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      TJob job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job.Launched.set_value(std::thread(std::move(job.Run)));
      } catch (...) {
        // No thread to be had: the caller learns it when it joins.
        job.Launched.set_exception(std::current_exception());
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TJob> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is built
};

TLauncher& Launcher() {
  static TLauncher launcher;
  return launcher;
}

}  // namespace

void TWorkerThread::Start(std::function<void()> body, std::function<void()> onDone) {
  Join();
  launching_ = Launcher().Launch([body = std::move(body), onDone = std::move(onDone)] {
    body();
    onDone();
  });
}

std::thread& TWorkerThread::Thread() {
  if (launching_.valid()) thread_ = launching_.get();
  return thread_;
}

void TWorkerThread::Join() {
  if (Thread().joinable()) thread_.join();
}

void TWorkerThread::Detach() {
  if (Thread().joinable()) thread_.detach();
}

}  // namespace vlfw
