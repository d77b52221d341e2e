#include <windows.h>
// After windows.h, which it needs.
#include <dbt.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/device_monitor.h"

namespace vlfw {
namespace {

constexpr wchar_t kWindowClass[] = L"VlfwDeviceMonitor";

// A device interface arrived or left, or (sent to top-level windows only, kept for a window
// that gets it anyway) the device tree changed.
bool IsDeviceEvent(WPARAM event) {
  return event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE ||
         event == DBT_DEVNODES_CHANGED;
}

LRESULT CALLBACK MonitorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    const auto* onChange =
        reinterpret_cast<const std::function<void()>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (onChange != nullptr && *onChange && IsDeviceEvent(wParam)) (*onChange)();
    return TRUE;
  }
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

struct TDeviceMonitor::TWindowThread {
  std::mutex Mutex;
  std::condition_variable Made;
  bool Ready = false;
  HWND Window = nullptr;  // null when it could not be made
  std::thread Thread;
};

TDeviceMonitor::TDeviceMonitor(std::function<void()> onChange)
    : onChange_(std::move(onChange)), window_(std::make_unique<TWindowThread>()) {
  TWindowThread& t = *window_;
  t.Thread = std::thread([this, &t] {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = MonitorProc;
    cls.hInstance = instance;
    cls.lpszClassName = kWindowClass;
    RegisterClassExW(&cls);  // a second monitor finds it registered
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    HDEVNOTIFY notify = nullptr;
    if (window != nullptr) {
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&onChange_));
      // A message-only window gets no broadcasts: it asks for every device interface's events.
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof(filter);
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      notify = RegisterDeviceNotificationW(
          window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    }
    {
      const std::lock_guard lock(t.Mutex);
      t.Window = window;
      t.Ready = true;
    }
    t.Made.notify_all();
    if (window == nullptr) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    if (notify != nullptr) UnregisterDeviceNotification(notify);
  });
  std::unique_lock lock(t.Mutex);
  t.Made.wait(lock, [&] { return t.Ready; });
}

TDeviceMonitor::~TDeviceMonitor() {
  if (window_->Window != nullptr) PostMessageW(window_->Window, WM_CLOSE, 0, 0);
  window_->Thread.join();
}

bool TDeviceMonitor::Running() const {
  return window_->Window != nullptr;
}

}  // namespace vlfw
