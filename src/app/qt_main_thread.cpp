#include "app/qt_main_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <exception>
#include <mutex>

// Qt's posted events order the poster before the handler through Qt's own locks, which
// ThreadSanitizer cannot see (Qt is not built with it): the TSan build states that order itself.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define VLFW_TSAN_ACQUIRE(addr) __tsan_acquire(addr)
#define VLFW_TSAN_RELEASE(addr) __tsan_release(addr)
#else
#define VLFW_TSAN_ACQUIRE(addr) ((void)(addr))
#define VLFW_TSAN_RELEASE(addr) ((void)(addr))
#endif

namespace vlfw {
namespace {

class TQtTimer final : public IOneShotTimer {
 public:
  TQtTimer(uint32_t intervalMs, std::function<void()> onFire) {
    timer_.setSingleShot(true);
    timer_.setInterval(static_cast<int>(intervalMs));
    QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(onFire)] { fire(); });
  }
  void Restart() override { timer_.start(); }
  void Stop() override { timer_.stop(); }
  bool IsActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

// A call for the main thread. It is built whole before it is posted, so the one hand-over the TSan
// build states (release before posting, acquire before running) covers everything the call
// carries. A call that Qt discards unrun (its receiver gone) still ends the caller's wait.
class TCallEvent final : public QEvent {
 public:
  struct TWait {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
  };

  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }

  TCallEvent(std::function<void()> fn, TWait* wait)
      : QEvent(Kind()), fn_(std::move(fn)), wait_(wait) {}
  ~TCallEvent() override {
    if (wait_ == nullptr) return;
    std::lock_guard lock(wait_->Mutex);
    wait_->Finished = true;
    wait_->Done.notify_all();
  }
  void Run() { fn_(); }

 private:
  std::function<void()> fn_;
  TWait* wait_;
};

}  // namespace

bool TQtMainThread::TReceiver::event(QEvent* e) {
  // Before the event is read at all: a call's memory was written by the thread that posted it.
  VLFW_TSAN_ACQUIRE(e);
  if (e->type() != TCallEvent::Kind()) return QObject::event(e);
  static_cast<TCallEvent*>(e)->Run();
  return true;
}

bool TQtMainThread::OnMainThread() const {
  return QThread::currentThread() == context_.thread();
}

void TQtMainThread::RunSync(const std::function<void()>& fn) {
  if (OnMainThread()) {
    fn();
    return;
  }
  std::exception_ptr error;
  TCallEvent::TWait wait;
  auto* call = new TCallEvent(
      [&] {
        try {
          fn();
        } catch (...) {
          error = std::current_exception();
        }
      },
      &wait);
  VLFW_TSAN_RELEASE(call);
  QCoreApplication::postEvent(&context_, call);
  // The event's end (run or discarded) says so under the mutex, which orders what it did.
  std::unique_lock lock(wait.Mutex);
  wait.Done.wait(lock, [&] { return wait.Finished; });
  if (error) std::rethrow_exception(error);
}

void TQtMainThread::Post(std::function<void()> fn) {
  auto* call = new TCallEvent(std::move(fn), nullptr);
  VLFW_TSAN_RELEASE(call);
  QCoreApplication::postEvent(&context_, call);
}

std::unique_ptr<IOneShotTimer> TQtMainThread::CreateTimer(uint32_t intervalMs,
                                                          std::function<void()> onFire) {
  return std::make_unique<TQtTimer>(intervalMs, std::move(onFire));
}

}  // namespace vlfw
