/*
 * Watches one folder with inotify on a thread that polls two descriptors: the inotify one for
 * events and an eventfd that the destructor writes to ask the thread to stop. If any setup step
 * fails, no thread starts, so the destructor only closes whatever opened. Each wakeup drains every
 * pending event before making a single onChange call.
 */
#include "platform/dir_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vlfw {

TDirWatch::TDirWatch(const std::string& folder, std::function<void()> onChange)
    : onChange_(std::move(onChange)) {
  inotifyFd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inotifyFd_ < 0 || stopFd_ < 0 ||
      ::inotify_add_watch(inotifyFd_, folder.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

TDirWatch::~TDirWatch() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (stopFd_ >= 0) ::close(stopFd_);
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
}

void TDirWatch::Run() {
  pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop signal is checked before events, so a stop that arrives together with events ends
    // the loop without one more onChange.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    bool any = false;
    while (::read(inotifyFd_, buffer, sizeof buffer) > 0) any = true;  // drain the batch
    if (any && onChange_) onChange_();
  }
}

}  // namespace vlfw
