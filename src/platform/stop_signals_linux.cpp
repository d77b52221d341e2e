/*
 * Turns stop signals into callback calls through a self-pipe: the handler writes each signal's
 * number as one byte, and the watcher thread reads the bytes and calls the callback with a running
 * count. The destructor writes a zero byte to end the thread, since no signal is numbered zero.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vlfw {

namespace {

// The handler can reach no object, so the write end lives here; -1 while no watcher is live.
std::atomic<int> pipeWrite{-1};

void OnSignal(int signal) {
  // errno is put back because the handler may interrupt code that is about to read it.
  const int saved = errno;
  const int fd = pipeWrite.load();
  const unsigned char byte = static_cast<unsigned char>(signal);
  if (fd >= 0) [[maybe_unused]]
    ssize_t n = ::write(fd, &byte, 1);
  errno = saved;
}

constexpr unsigned char kQuitByte = 0;
// SIGHUP: the terminal closed, which ends a run as an interruption does.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

TStopSignals::TStopSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  // Without a pipe, no handler is installed and no thread starts.
  if (::pipe2(fds_, O_CLOEXEC) != 0) return;
  pipeWrite = fds_[1];
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
  watcher_ = std::thread([this] { Watch(); });
}

TStopSignals::~TStopSignals() {
  if (fds_[0] < 0) return;
  struct sigaction action = {};
  // Handlers go back to the default first, so a later signal ends the process instead of writing
  // to a pipe about to close.
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
  pipeWrite = -1;
  const unsigned char quit = kQuitByte;
  while (::write(fds_[1], &quit, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void TStopSignals::Watch() {
  int count = 0;
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(fds_[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of file, a read error or the quit byte ends the thread.
    if (n != 1 || byte == kQuitByte) return;
    onSignal_(++count);
  }
}

void IgnoreBrokenPipes() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

void WriteUnbuffered(bool toStderr, std::string_view text) {
  [[maybe_unused]] ssize_t n =
      ::write(toStderr ? STDERR_FILENO : STDOUT_FILENO, text.data(), text.size());
}

}  // namespace vlfw
