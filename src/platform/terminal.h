#pragma once
#include <cstdio>

namespace vlfw {

struct TTerminalSize {
  int Columns = 80;
  int Rows = 24;
};

// The size of the terminal `out` writes to; 80 x 24 when it is not one or does not say.
TTerminalSize TerminalSize(std::FILE* out);

// True when nothing but this process uses its console and a person can press a key in it: on
// Windows, a program started from Explorer, whose console closes as it ends. Always false on Linux.
bool ConsoleClosesWithUs();
// Waits for one key in that console.
void WaitForKey();

// Notes that the terminal was resized, from the moment it is made until it is destroyed (one at
// a time). TakeResized answers once per resize.
class TResizeWatch {
 public:
  explicit TResizeWatch(std::FILE* out);
  ~TResizeWatch();
  TResizeWatch(const TResizeWatch&) = delete;
  TResizeWatch& operator=(const TResizeWatch&) = delete;

  bool TakeResized();

 private:
  // Windows has no resize signal: its twin compares the size now with the last one seen.
  [[maybe_unused]] std::FILE* out_;
  [[maybe_unused]] TTerminalSize last_;
};

}  // namespace vlfw
