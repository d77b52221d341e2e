#include "app/qt_main_thread.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <exception>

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
  QMetaObject::invokeMethod(
      &context_,
      [&] {
        try {
          fn();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
}

void TQtMainThread::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(&context_, std::move(fn), Qt::QueuedConnection);
}

std::unique_ptr<IOneShotTimer> TQtMainThread::CreateTimer(uint32_t intervalMs,
                                                          std::function<void()> onFire) {
  return std::make_unique<TQtTimer>(intervalMs, std::move(onFire));
}

}  // namespace vlfw
