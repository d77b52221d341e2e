/*
 * On Windows, passes the window's own classified messages to the handler. Elsewhere it does
 * nothing, and it never stops Qt's own dispatch.
 */
#include "app/native_filter.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vlfw {

bool TNativeFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef _WIN32
  if (eventType == "windows_generic_MSG") {
    const MSG* msg = static_cast<const MSG*>(message);
    const TNativeEvent event = ClassifyNativeEvent(msg->message, msg->wParam);
    // Only messages addressed to this window's native handle count.
    if (event != neNone && msg->hwnd == static_cast<HWND>(window_)) handler_(event);
  }
#else
  (void)eventType;
  (void)message;
#endif
  return false;  // Qt sees them as well
}

}  // namespace vlfw
