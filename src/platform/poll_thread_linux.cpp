/*
 * Start makes a non-blocking eventfd and runs Run on a new thread over the caller's descriptor and
 * that eventfd. Stop writes to the eventfd, joins the thread and closes the eventfd. Start calls
 * Stop first, so a restart replaces the earlier thread.
 */
#include "platform/poll_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vlfw {

bool TPollThread::Start(int fd, TOnReady onReady) {
  Stop();
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0 || stopFd_ < 0) return false;
  thread_ = std::thread([this, fd, onReady = std::move(onReady)] { Run(fd, onReady); });
  return true;
}

void TPollThread::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (stopFd_ >= 0) ::close(stopFd_);
  stopFd_ = -1;
}

void TPollThread::Run(int fd, const TOnReady& onReady) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the watched descriptor, so a stop wins even when data is waiting.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    if (!onReady(fds[0].revents)) return;
  }
}

}  // namespace vlfw
