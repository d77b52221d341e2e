#pragma once
#include <QAbstractNativeEventFilter>
#include <functional>
#include <utility>

#include "platform/native_events.h"

namespace vlfw {

// The window's own Windows messages, taken from Qt's dispatch: WM_DEVICECHANGE, and the restore
// message a second copy posts. Only messages to `window` (its native handle) count, since a
// device change is broadcast to every top-level window. Elsewhere no message is the window's.
class TNativeFilter final : public QAbstractNativeEventFilter {
 public:
  using THandler = std::function<void(TNativeEvent)>;
  TNativeFilter(void* window, THandler handler) : window_(window), handler_(std::move(handler)) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void* window_;
  THandler handler_;
};

}  // namespace vlfw
