#include "platform/native_events.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <thread>
#endif

namespace vlfw {
namespace {

TEST(NativeEvents, ClassifiesTheWindowsMessages) {
  struct TCase {
    uint32_t message;
    uintptr_t wParam;
    TNativeEvent expected;
  };
  for (const TCase& c : {
           TCase{0x0219, 7, neDevNodesChanged},
           TCase{0x0219, 0x8000, neDeviceChange},  // DBT_DEVICEARRIVAL
           TCase{0x0219, 0, neDeviceChange}, TCase{0x0401, 0, neRestoreWindow},
           TCase{0x0400, 0, neNone},  // WM_USER itself
           TCase{0x0010, 7, neNone},  // WM_CLOSE
       }) {
    EXPECT_EQ(ClassifyNativeEvent(c.message, c.wParam), c.expected) << c.message << " " << c.wParam;
  }
}

#ifdef _WIN32
// A first copy's window on its own thread receives the restore message a second copy posts.
TEST(NativeEvents, RestoreMessageReachesTheNamedWindow) {
  static std::atomic<int> restores{0};
  restores = 0;
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> made{false};
  std::thread first([&] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = [](HWND w, UINT m, WPARAM p, LPARAM l) -> LRESULT {
      if (ClassifyNativeEvent(m, p) == neRestoreWindow) {
        ++restores;
        PostQuitMessage(0);
        return 0;
      }
      return DefWindowProcW(w, m, p, l);
    };
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VlfwRestoreTest";
    RegisterClassW(&windowClass);
    window = CreateWindowW(L"VlfwRestoreTest", L"vlfw restore test \x0417", WS_OVERLAPPEDWINDOW, 0,
                           0, 10, 10, nullptr, nullptr, windowClass.hInstance, nullptr);
    made = true;
    made.notify_all();
    if (window.load() == nullptr) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    DestroyWindow(window.load());
  });
  made.wait(false);
  if (window.load() == nullptr) {
    first.join();
    GTEST_SKIP() << "no window can be made here (no display)";
  }
  EXPECT_FALSE(AskWindowToRestore("no such vlfw window"));
  const bool posted = AskWindowToRestore("vlfw restore test \xD0\x97");  // З, as UTF-8
  EXPECT_TRUE(posted);
  if (!posted) PostMessageW(window.load(), WM_QUIT, 0, 0);
  first.join();
  EXPECT_EQ(restores.load(), 1);
}
#endif

}  // namespace
}  // namespace vlfw
