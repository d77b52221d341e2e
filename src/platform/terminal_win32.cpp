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

}  // namespace vlfw
