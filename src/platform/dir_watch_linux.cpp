/*
 * Watches one folder with inotify through a TPollThread, which starts on the inotify descriptor
 * only when the descriptor opened and the watch was added.
 */
#include "platform/dir_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace vlfw {

TDirWatch::TDirWatch(const std::string& folder, std::function<void()> onChange)
    : onChange_(std::move(onChange)) {
  inotifyFd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotifyFd_ < 0 ||
      ::inotify_add_watch(inotifyFd_, folder.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    return;
  }
  thread_.Start(inotifyFd_, [this](short) {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    while (::read(inotifyFd_, buffer, sizeof buffer) > 0) any = true;  // drain the batch
    if (any && onChange_) onChange_();
    return true;
  });
}

TDirWatch::~TDirWatch() {
  // The thread stops before the descriptor closes, so the callback never reads from a closed
  // descriptor.
  thread_.Stop();
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
}

}  // namespace vlfw
