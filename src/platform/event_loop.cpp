/*
 * Runs a loop that takes one queued job or one due timer per turn, under a mutex shared with the
 * timers and with workers posting jobs. A timer is an entry in timers_ with its due time. Restart
 * replaces that entry, Stop removes it, and the loop erases it before firing, so each Restart
 * gives at most one firing. RunSync hands a call to the loop thread and blocks until it has run.
 * Each Run records its calling thread as the main thread.
 */
#include "platform/event_loop.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace vlfw {

class TEventLoop::TTimer final : public IOneShotTimer {
 public:
  TTimer(TEventLoop& loop, uint32_t intervalMs, std::function<void()> onFire)
      : loop_(loop), intervalMs_(intervalMs), onFire_(std::move(onFire)) {}
  ~TTimer() override { Stop(); }

  void Restart() override {
    std::lock_guard lock(loop_.mutex_);
    // Dropping the old entry keeps one entry per timer, so a restart moves the due time instead of
    // adding a second firing.
    Remove();
    loop_.timers_.push_back({this, loop_.clock_.NowMs() + intervalMs_});
    loop_.wake_.notify_all();
  }
  void Stop() override {
    std::lock_guard lock(loop_.mutex_);
    Remove();
  }
  bool IsActive() const override {
    std::lock_guard lock(loop_.mutex_);
    return std::any_of(loop_.timers_.begin(), loop_.timers_.end(),
                       [this](const TTimerSlot& s) { return s.Timer == this; });
  }
  void Fire() { onFire_(); }

 private:
  void Remove() {
    std::erase_if(loop_.timers_, [this](const TTimerSlot& s) { return s.Timer == this; });
  }

  TEventLoop& loop_;
  uint32_t intervalMs_;
  std::function<void()> onFire_;
};

TEventLoop::TEventLoop(IClock& clock) : clock_(clock), mainThread_(std::this_thread::get_id()) {}

TEventLoop::~TEventLoop() = default;

bool TEventLoop::OnMainThread() const {
  return std::this_thread::get_id() == mainThread_.load(std::memory_order_relaxed);
}

void TEventLoop::Post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  wake_.notify_all();
}

void TEventLoop::RunSync(const std::function<void()>& fn) {
  if (OnMainThread()) {
    fn();
    return;
  }
  // These live on the worker's stack. The worker waits for done before returning, so the
  // references that the posted lambda holds stay valid.
  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool done = false;
  std::exception_ptr error;
  Post([&] {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(doneMutex);
    done = true;
    doneCv.notify_all();
  });
  std::unique_lock lock(doneMutex);
  doneCv.wait(lock, [&] { return done; });
  // The exception that the call threw on the loop thread is raised again on the worker.
  if (error) std::rethrow_exception(error);
}

std::unique_ptr<IOneShotTimer> TEventLoop::CreateTimer(uint32_t intervalMs,
                                                       std::function<void()> onFire) {
  return std::make_unique<TTimer>(*this, intervalMs, std::move(onFire));
}

void TEventLoop::Quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  wake_.notify_all();
}

bool TEventLoop::Run(uint64_t deadlineMs) {
  return RunUntil([] { return false; }, deadlineMs);
}

bool TEventLoop::RunUntil(const std::function<bool()>& done, uint64_t deadlineMs) {
  mainThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  if (done()) return true;
  for (;;) {
    std::function<void()> job;
    TTimer* due = nullptr;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (quit_) {
          // Quit is reset here, so the next Run starts again.
          quit_ = false;
          return true;
        }
        const uint64_t now = clock_.NowMs();
        // A queued job is taken ahead of any due timer in the same turn.
        if (!queue_.empty()) {
          job = std::move(queue_.front());
          queue_.pop_front();
          break;
        }
        auto next = std::min_element(timers_.begin(), timers_.end(),
                                     [](auto& a, auto& b) { return a.DueMs < b.DueMs; });
        if (next != timers_.end() && next->DueMs <= now) {
          due = next->Timer;
          timers_.erase(next);
          break;
        }
        if (deadlineMs != 0 && now >= deadlineMs) return false;
        // Without a deadline the loop still checks again at least once a second. For example, now
        // 1000, the next timer due at 1030 and deadline 0 give waitUntil 1030, which is clamped to
        // a 30 ms slice.
        uint64_t waitUntil = deadlineMs != 0 ? deadlineMs : now + 1000;
        if (next != timers_.end()) waitUntil = std::min(waitUntil, next->DueMs);
        // Waits are short slices so an injected clock that jumps still gets noticed.
        const uint64_t slice = std::clamp<uint64_t>(waitUntil - now, 1, 50);
        wake_.wait_for(lock, std::chrono::milliseconds(slice));
      }
    }
    if (job) job();
    if (due) due->Fire();
    if (done()) return true;
  }
}

}  // namespace vlfw
