#include "app/qt_main_thread.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <exception>

// Qt's queued calls order the caller before the call through Qt's own locks, which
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

}  // namespace

bool TQtMainThread::OnMainThread() const {
  return QThread::currentThread() == context_.thread();
}

void TQtMainThread::RunSync(const std::function<void()>& fn) {
  if (OnMainThread()) {
    fn();
    return;
  }
  std::exception_ptr error;
  int order = 0;  // what the annotations synchronise on: the worker -> main -> worker hand-over
  VLFW_TSAN_RELEASE(&order);
  QMetaObject::invokeMethod(
      &context_,
      [&] {
        VLFW_TSAN_ACQUIRE(&order);
        try {
          fn();
        } catch (...) {
          error = std::current_exception();
        }
        VLFW_TSAN_RELEASE(&order);
      },
      Qt::BlockingQueuedConnection);
  VLFW_TSAN_ACQUIRE(&order);
  if (error) std::rethrow_exception(error);
}

void TQtMainThread::Post(std::function<void()> fn) {
  VLFW_TSAN_RELEASE(&context_);
  QMetaObject::invokeMethod(
      &context_,
      [this, fn = std::move(fn)] {
        VLFW_TSAN_ACQUIRE(&context_);
        fn();
      },
      Qt::QueuedConnection);
}

std::unique_ptr<IOneShotTimer> TQtMainThread::CreateTimer(uint32_t intervalMs,
                                                          std::function<void()> onFire) {
  return std::make_unique<TQtTimer>(intervalMs, std::move(onFire));
}

}  // namespace vlfw
