#include "platform/raw_tty.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/fd_io.h"

namespace vlfw {
namespace {

using TSteady = std::chrono::steady_clock;

// POLLHUP, POLLERR or POLLNVAL: the line is gone, or the descriptor is.
constexpr short kLineGone = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

int OpenExclusiveTty(const std::string& path, int* error) {
  int ignored = 0;
  int& why = error != nullptr ? *error : ignored;
  why = ENOENT;
  if (path.empty()) return -1;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = errno;  // EBUSY when another opener set TIOCEXCL
    return -1;
  }
  // Not a terminal: a file or a pipe would take every write and never answer.
  if (!isatty(fd)) {
    ::close(fd);
    why = ENOTTY;
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    why = EBUSY;
    return -1;
  }
  ioctl(fd, TIOCEXCL);
  return fd;
}

void CloseExclusiveTty(int fd) {
  if (fd < 0) return;
  ioctl(fd, TIOCNXCL);
  ::close(fd);
}

bool TRawTty::Open(const std::string& path, int* error) {
  Close();
  int fd = OpenExclusiveTty(path, error);
  if (fd < 0) return false;
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    const speed_t in = cfgetispeed(&tio), out = cfgetospeed(&tio);
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, in);
    cfsetospeed(&tio, out);
    tcsetattr(fd, TCSANOW, &tio);
  }
  serial_struct serial{};
  lowLatency_ = false;
  if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    lowLatency_ = ioctl(fd, TIOCSSERIAL, &serial) == 0;
  }
  fd_ = fd;
  return true;
}

void TRawTty::Close() {
  CloseExclusiveTty(fd_);
  fd_ = -1;
  lowLatency_ = false;
}

bool TRawTty::Hung() {
  pollfd pfd{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&pfd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // A hung-up line also polls readable (its reads give end of file).
  return ready < 0 || (pfd.revents & kLineGone) != 0;
}

TRawTty::TStatus TRawTty::Queued(uint32_t& count) {
  count = 0;
  if (fd_ < 0) return kNotOpen;
  int queued = 0;
  if (ioctl(fd_, FIONREAD, &queued) != 0) return kGone;
  if (queued == 0 && Hung()) return kGone;
  count = static_cast<uint32_t>(std::max(queued, 0));
  return kOk;
}

void TRawTty::WaitReadable(uint32_t timeoutUs) {
  if (fd_ < 0) return;
  pollfd pfd{fd_, POLLIN, 0};
  const timespec wait{static_cast<time_t>(timeoutUs / 1000000),
                      static_cast<long>(timeoutUs % 1000000 * 1000)};
  const int ready = ::ppoll(&pfd, 1, &wait, nullptr);  // an interruption only ends it early
  // A line that has gone away polls ready at once and for good: wait the time out instead, so
  // that a caller looking again after each wait does not spin.
  if (ready > 0 && (pfd.revents & POLLIN) == 0) nanosleep(&wait, nullptr);
}

TRawTty::TStatus TRawTty::Read(uint8_t* buffer, size_t count, uint32_t timeoutMs, size_t& got) {
  got = 0;
  if (fd_ < 0) return kNotOpen;
  const auto deadline = TSteady::now() + std::chrono::milliseconds(timeoutMs);
  while (got < count) {
    ssize_t n = ::read(fd_, buffer + got, count - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return kGone;
    // A raw tty (VMIN and VTIME 0) reads 0 bytes both when nothing has come and when the line
    // was hung up; poll tells them apart.
    if (n == 0 && Hung()) return kGone;
    int waitMs = MsUntil(deadline);
    if (waitMs == 0) break;
    pollfd pfd{fd_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, waitMs);
    if (ready < 0 && errno != EINTR) return kGone;
    // Readable or hung up: the next read gives bytes, or 0 and the hang-up above.
  }
  return kOk;
}

TRawTty::TStatus TRawTty::Write(const uint8_t* data, size_t count, uint32_t timeoutMs,
                                size_t& done) {
  done = 0;
  if (fd_ < 0) return kNotOpen;
  const auto deadline = TSteady::now() + std::chrono::milliseconds(timeoutMs);
  return WriteUntil(fd_, data, count, deadline, done) ? kOk : kGone;
}

TRawTty::TStatus TRawTty::Discard() {
  if (fd_ < 0) return kNotOpen;
  return tcflush(fd_, TCIOFLUSH) == 0 ? kOk : kGone;
}

}  // namespace vlfw
