/*
 * Turns console control events into releases of a semaphore that the watcher thread drains. The
 * handler finds the semaphore through a shared atomic; the thread waits on the quit event and the
 * semaphore together and calls the callback once per release. The destructor unhooks the handler
 * and clears the atomic before setting the quit event.
 */
#include <windows.h>

#include <atomic>

#include "platform/stop_signals.h"

namespace vlfw {
namespace {

std::atomic<HANDLE> pending{nullptr};  // a semaphore: one count per Ctrl+C, Ctrl+Break or close

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (HANDLE semaphore = pending.load()) {
        ReleaseSemaphore(semaphore, 1, nullptr);
        return TRUE;
      }
      // With no live watcher the event goes on to the next handler, so Ctrl+C ends the process as
      // usual.
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

TStopSignals::TStopSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  // Up to 1 << 20 events may be pending; a release beyond that count fails and that event is
  // dropped.
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1 << 20, nullptr);
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (semaphore == nullptr || quit == nullptr) {
    if (semaphore != nullptr) CloseHandle(semaphore);
    if (quit != nullptr) CloseHandle(quit);
    return;
  }
  pending_ = semaphore;
  quit_ = quit;
  pending = semaphore;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  watcher_ = std::thread([this] { Watch(); });
}

TStopSignals::~TStopSignals() {
  if (pending_ == nullptr) return;
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  pending = nullptr;
  SetEvent(static_cast<HANDLE>(quit_));
  watcher_.join();
  CloseHandle(static_cast<HANDLE>(pending_));
  CloseHandle(static_cast<HANDLE>(quit_));
}

void TStopSignals::Watch() {
  int count = 0;
  const HANDLE handles[2] = {static_cast<HANDLE>(quit_), static_cast<HANDLE>(pending_)};
  for (;;) {
    // The quit event comes first: once it is set, no callback runs any more.
    const DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    // WAIT_OBJECT_0 is the quit event; a failed wait ends the loop as well.
    if (which != WAIT_OBJECT_0 + 1) return;
    onSignal_(++count);
  }
}

void IgnoreBrokenPipes() {}

void WriteUnbuffered(bool toStderr, std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(toStderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text.data(),
            static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace vlfw
