// The Windows device monitor: its message-only window turns WM_DEVICECHANGE into changes. (On
// Linux the udev monitor is tested in platform_test.cpp.)
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <dbt.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/device_monitor.h"

namespace vlfw {
namespace {

TEST(DeviceMonitorWindows, ArrivalsAndRemovalsAreChanges) {
  std::atomic<int> changes{0};
  {
    TDeviceMonitor monitor([&] { ++changes; });
    ASSERT_TRUE(monitor.Running());
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"VlfwDeviceMonitor", nullptr);
    ASSERT_NE(window, nullptr);
    // Sent, so each has been handled when the call returns.
    for (const WPARAM event :
         {WPARAM{DBT_DEVICEARRIVAL}, WPARAM{DBT_DEVICEREMOVECOMPLETE}, WPARAM{DBT_DEVNODES_CHANGED},
          WPARAM{DBT_DEVICEQUERYREMOVE}, WPARAM{DBT_DEVICEREMOVEPENDING}}) {
      SendMessageW(window, WM_DEVICECHANGE, event, 0);
    }
    EXPECT_EQ(changes.load(), 3);
  }
  // Ended with the monitor: its window is gone.
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"VlfwDeviceMonitor", nullptr), nullptr);
}

}  // namespace
}  // namespace vlfw
#endif
