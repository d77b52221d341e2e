#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/main_thread.h"

namespace vlfw {

// The main thread of the Win32 window: calls posted as messages to a message-only window of its
// own, timers through SetTimer. Whatever loop dispatches the thread's messages runs them (the
// window's, a message box's, a dialog's).
//
// A posted message comes before input, painting and timers, so a call that posts the next piece
// of its work would hold them all off. PostAfterInput's calls wait instead until the thread's
// queue is empty: the loops of NextThreadMessage and PeekThreadMessage run them there, one each
// time, and a timer runs them within 10 ms in any other loop.
//
// Threads: constructed, destroyed and its timers used on the main thread; Post and RunSync from
// any thread (queue_ under mutex_).
class TWin32MainThread final : public IMainThread {
 public:
  TWin32MainThread();
  ~TWin32MainThread() override;
  TWin32MainThread(const TWin32MainThread&) = delete;
  TWin32MainThread& operator=(const TWin32MainThread&) = delete;

  void RunSync(const std::function<void()>& fn) override;
  void Post(std::function<void()> fn) override;
  void PostAfterInput(std::function<void()> fn) override;
  std::unique_ptr<IOneShotTimer> CreateTimer(uint32_t intervalMs,
                                             std::function<void()> onFire) override;

 private:
  class TTimer;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void RunPosted();
  friend bool PeekThreadMessage(MSG& message);
  // Runs the first call PostAfterInput queued; false when there is none.
  bool RunOneAfterInput();

  DWORD threadId_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::map<UINT_PTR, TTimer*> timers_;
  UINT_PTR nextTimerId_ = 1;
  std::deque<std::function<void()>> afterInput_;  // main thread only
  bool afterInputTimer_ = false;
};

// The calling thread's next message, as PeekMessageW(PM_REMOVE) takes it; when none waits, first
// the main thread's next PostAfterInput call runs. False when no message waits.
bool PeekThreadMessage(MSG& message);
// The same, waiting for a message; false on WM_QUIT (or an error), as GetMessageW.
bool NextThreadMessage(MSG& message);

}  // namespace vlfw
