#include <io.h>
#include <windows.h>

#include "platform/terminal.h"

namespace vlfw {

TTerminalSize TerminalSize(std::FILE* out) {
  TTerminalSize result;
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) {
    return result;
  }
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns > 0) result.Columns = columns;
  if (rows > 0) result.Rows = rows;
  return result;
}

// A console sends no signal when resized: the size is compared at each look.
TResizeWatch::TResizeWatch(std::FILE* out) : out_(out), last_(TerminalSize(out)) {}

TResizeWatch::~TResizeWatch() = default;

bool TResizeWatch::TakeResized() {
  const TTerminalSize now = TerminalSize(out_);
  const bool changed = now.Columns != last_.Columns || now.Rows != last_.Rows;
  last_ = now;
  return changed;
}

bool ConsoleClosesWithUs() {
  // A console made for us alone lists one process; cmd.exe or PowerShell would be a second. The
  // input must be that console too: a script's pipe has no key to wait for.
  DWORD processes[2];
  DWORD mode = 0;
  return GetConsoleProcessList(processes, 2) == 1 &&
         GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

void WaitForKey() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record{};
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace vlfw
