/*
 * Opens the loader's COM link on Linux through the exclusive tty helpers and sets the line to raw
 * 115200 8N1 with DTR and RTS raised. Every Open records a TOpenError, and a success records
 * ofNone. Read waits with poll against a steady-clock deadline and then reads what has come.
 * ReadWaiting only reads, and Write hands the bytes to WriteUntil with a time budget that grows
 * with the byte count.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/fd_io.h"
#include "platform/raw_tty.h"

namespace vlfw {
namespace {

using TSteady = std::chrono::steady_clock;

void ApplyLineSettings(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // Parity checking and bit stripping are turned off as well, so all eight bits of every byte pass
  // unchanged.
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  // With VMIN and VTIME at 0 a read returns at once, so all timing comes from poll and the
  // deadlines.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tcsetattr(fd, TCSANOW, &tio);  // like the original, a port that refuses a setting still opens
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &lines);  // fails on a pseudo-terminal, which has no modem lines
}

}  // namespace

TSerialPort::~TSerialPort() {
  Close();
}

bool TSerialPort::Open(const std::string& path) {
  Close();
  int error = 0;
  int fd = OpenExclusiveTty(path, &error);
  // A code of 0 clears any earlier failure to ofNone.
  lastOpenError_ = OpenErrorFromSystem(fd < 0 ? error : 0);
  if (fd < 0) return false;
  ApplyLineSettings(fd);
  fd_ = fd;
  return true;
}

void TSerialPort::Close() {
  CloseExclusiveTty(fd_);
  fd_ = -1;
}

size_t TSerialPort::Read(uint8_t* buffer, size_t capacity) {
  // The deadline is taken before the argument checks and is used below both for the waits and for
  // the sleep on a lost line.
  const auto deadline = TSteady::now() + std::chrono::milliseconds(kReadTotalMs);
  if (fd_ < 0 || buffer == nullptr || capacity == 0) return 0;
  size_t got = 0;
  bool lineGone = false;
  while (got < capacity) {
    int waitMs = MsUntil(deadline);
    if (got > 0) {
      if (waitMs == 0) break;  // the total time-out ends a trickle
      // The first byte may take the whole 20 ms; after that each wait is at most 2 ms. For
      // example, with a first byte at 5 ms, a gap over 2 ms ends the read, and nothing is read
      // past 20 ms.
      waitMs = std::min(waitMs, kReadIntervalMs);
    }
    pollfd pfd{fd_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      lineGone = true;
      break;
    }
    // A time-out returns whatever has arrived.
    if (ready == 0) break;
    if ((pfd.revents & POLLIN) == 0) {
      lineGone = true;  // POLLHUP / POLLERR / POLLNVAL without data
      break;
    }
    ssize_t n = ::read(fd_, buffer + got, capacity - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      lineGone = true;
      break;
    }
  }
  // Nothing read on a lost line: the rest of the 20 ms is slept away.
  if (got == 0 && lineGone) std::this_thread::sleep_until(deadline);
  return got;
}

size_t TSerialPort::ReadWaiting(uint8_t* buffer, size_t capacity) {
  if (fd_ < 0 || buffer == nullptr || capacity == 0) return 0;
  ssize_t n = 0;
  do {
    n = ::read(fd_, buffer, capacity);  // non-blocking: VMIN and VTIME are 0
  } while (n < 0 && errno == EINTR);
  // An error or end of file returns 0, the same as no data.
  return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t TSerialPort::Write(const uint8_t* data, size_t count) {
  if (fd_ < 0 || data == nullptr || count == 0) return 0;
  const auto budget = std::chrono::milliseconds(kWriteConstantMs) +
                      std::chrono::milliseconds(kWritePerByteMs) *
                          static_cast<long long>(std::min<size_t>(count, 1u << 20));
  size_t done = 0;
  // WriteUntil's result is not used; `done` alone tells the caller how many bytes went.
  WriteUntil(fd_, data, count, TSteady::now() + budget, done);
  return done;
}

}  // namespace vlfw
