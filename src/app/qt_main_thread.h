#pragma once
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/main_thread.h"

class QEvent;

namespace vlfw {

// IMainThread over Qt's event loop. A queued call is a job in a mutex-guarded queue plus an
// event posted to an object living on the main thread, which runs one job per event; RunSync
// waits for its job on a condition variable. The hand-over goes through std::mutex rather than
// Qt's queued and blocking-queued invocations so that ThreadSanitizer sees its ordering (Qt's
// own locking is not instrumented). Create it on the main thread, and destroy it only once no
// worker can call it any more.
class TQtMainThread final : public IMainThread {
 public:
  TQtMainThread();
  void RunSync(const std::function<void()>& fn) override;
  void Post(std::function<void()> fn) override;
  std::unique_ptr<IOneShotTimer> CreateTimer(uint32_t intervalMs,
                                             std::function<void()> onFire) override;
  bool OnMainThread() const;

 private:
  class TReceiver final : public QObject {
   public:
    explicit TReceiver(TQtMainThread& owner) : owner_(owner) {}
    bool event(QEvent* event) override;

   private:
    TQtMainThread& owner_;
  };

  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  TReceiver receiver_;
};

}  // namespace vlfw
