#pragma once
#include <QObject>

#include "platform/main_thread.h"

namespace vlfw {

// IMainThread over Qt's event loop: workers reach the main thread by events posted to an object
// living there. Create it on the main thread, and destroy it only once no worker can call it any
// more.
class TQtMainThread final : public IMainThread {
 public:
  TQtMainThread() = default;
  void RunSync(const std::function<void()>& fn) override;
  void Post(std::function<void()> fn) override;
  std::unique_ptr<IOneShotTimer> CreateTimer(uint32_t intervalMs,
                                             std::function<void()> onFire) override;
  bool OnMainThread() const;

 private:
  class TReceiver final : public QObject {
   public:
    bool event(QEvent* e) override;
  };
  TReceiver context_;
};

}  // namespace vlfw
