/*
 * Reads the size with TIOCGWINSZ and learns of resizes from a SIGWINCH handler that sets a flag
 * the watch polls.
 */
#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <csignal>

namespace vlfw {
namespace {

// Set by SIGWINCH; the watch reads and clears it.
volatile std::sig_atomic_t gResized = 0;
// The disposition in force before the watch was made, put back by its destructor.
struct sigaction gOldWinch {};

void OnResize(int) {
  gResized = 1;
}

}  // namespace

TTerminalSize TerminalSize(std::FILE* out) {
  winsize size{};
  TTerminalSize result;
  if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0) return result;
  // A field of 0 keeps its default: 0 columns and 30 rows gives 80 x 30.
  if (size.ws_col > 0) result.Columns = size.ws_col;
  if (size.ws_row > 0) result.Rows = size.ws_row;
  return result;
}

TResizeWatch::TResizeWatch(std::FILE* out) : out_(out) {
  struct sigaction action {};
  action.sa_handler = OnResize;
  // SA_RESTART keeps a resize from failing restartable calls in progress with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, &gOldWinch);
}

TResizeWatch::~TResizeWatch() {
  sigaction(SIGWINCH, &gOldWinch, nullptr);
}

bool TResizeWatch::TakeResized() {
  if (gResized == 0) return false;
  gResized = 0;
  return true;
}

bool ConsoleClosesWithUs() {
  return false;
}

void WaitForKey() {}

}  // namespace vlfw
