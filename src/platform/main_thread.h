#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace vlfw {

// A one-shot timer owned by the main thread: Restart() (re)arms it so that it fires once, after
// its interval, on the main thread; Stop() disarms it.
class IOneShotTimer {
 public:
  virtual ~IOneShotTimer() = default;
  virtual void Restart() = 0;
  virtual void Stop() = 0;
  virtual bool IsActive() const = 0;
};

// The only way worker threads reach the main thread. The window implements it over Qt's event
// loop (TQtMainThread), vlfw and the tests with TEventLoop.
class IMainThread {
 public:
  virtual ~IMainThread() = default;
  // Runs fn on the main thread and waits until it has run. Called from the main thread itself,
  // it runs fn at once.
  virtual void RunSync(const std::function<void()>& fn) = 0;
  // Queues fn to run on the main thread later; returns at once.
  virtual void Post(std::function<void()> fn) = 0;
  // Queues fn, from the main thread itself, behind the input, painting and timers already
  // waiting: for a long run of work done a piece a turn. Where posted calls do not starve them,
  // the same as Post.
  virtual void PostAfterInput(std::function<void()> fn) { Post(std::move(fn)); }
  // Creates a one-shot timer whose handler runs on the main thread. Main thread only.
  virtual std::unique_ptr<IOneShotTimer> CreateTimer(uint32_t intervalMs,
                                                     std::function<void()> onFire) = 0;
};

}  // namespace vlfw
