#include "app/qt_main_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <exception>

namespace vlfw {
namespace {

QEvent::Type CallEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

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

TQtMainThread::TQtMainThread() : receiver_(*this) {}

bool TQtMainThread::TReceiver::event(QEvent* event) {
  // The lock comes before the event is looked at: it orders that read after the event's
  // allocation on the posting thread.
  std::unique_lock lock(owner_.mutex_);
  if (event->type() != CallEventType() || owner_.jobs_.empty()) {
    lock.unlock();
    return QObject::event(event);
  }
  const std::function<void()> job = std::move(owner_.jobs_.front());
  owner_.jobs_.pop_front();
  lock.unlock();
  job();
  return true;
}

bool TQtMainThread::OnMainThread() const {
  return QThread::currentThread() == receiver_.thread();
}

void TQtMainThread::RunSync(const std::function<void()>& fn) {
  if (OnMainThread()) {
    fn();
    return;
  }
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
    std::lock_guard doneLock(doneMutex);
    done = true;
    doneCv.notify_all();
  });
  std::unique_lock doneLock(doneMutex);
  doneCv.wait(doneLock, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

void TQtMainThread::Post(std::function<void()> fn) {
  // One event per job, allocated before the job is queued (see TReceiver::event). Each event
  // runs the oldest job, so jobs run in the order they were queued.
  auto* event = new QEvent(CallEventType());
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
  }
  QCoreApplication::postEvent(&receiver_, event);
}

std::unique_ptr<IOneShotTimer> TQtMainThread::CreateTimer(uint32_t intervalMs,
                                                          std::function<void()> onFire) {
  return std::make_unique<TQtTimer>(intervalMs, std::move(onFire));
}

}  // namespace vlfw
