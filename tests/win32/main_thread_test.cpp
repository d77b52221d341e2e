// The Win32 window's main thread: work queued a piece a turn lets the thread's other messages
// go first, and still runs in a loop that knows nothing of it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "win32/win32_main_thread.h"
#include "win32_support.h"

namespace vlfw {
namespace {

TEST(Win32MainThread, CallsPostedAfterInputLetWaitingMessagesAndTimersGoFirst) {
  TWin32MainThread main;
  std::string order;
  auto timer = main.CreateTimer(1, [&] { order += 't'; });
  timer->Restart();
  Sleep(20);  // the timer is due: its message waits behind any posted one
  main.PostAfterInput([&] {
    order += 'a';
    main.PostAfterInput([&] { order += 'b'; });
  });
  main.Post([&] { order += 'p'; });
  ASSERT_TRUE(test::PumpUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, "ptab");
}

TEST(Win32MainThread, CallsPostedAfterInputRunInAnyLoop) {
  TWin32MainThread main;
  int ran = 0;
  main.PostAfterInput([&] {
    ++ran;
    main.PostAfterInput([&] { ++ran; });
  });
  // A message box's loop, say: it takes the messages itself.
  const ULONGLONG end = GetTickCount64() + test::kSafetyNetMs;
  MSG message;
  while (ran < 2 && GetTickCount64() < end) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    DispatchMessageW(&message);
  }
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace vlfw
