/*
 * Takes an exclusive, non-blocking flock on a file it opens or creates, and holds the lock through
 * the open descriptor.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vlfw {

std::unique_ptr<TFileLock> TFileLock::TryAcquire(const std::filesystem::path& path, bool* held) {
  if (held != nullptr) *held = false;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means that another holder has the lock; any other failure leaves held
    // false.
    if (held != nullptr) *held = errno == EWOULDBLOCK;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TFileLock>(new TFileLock(fd));
}

TFileLock::~TFileLock() {
  ::close(static_cast<int>(handle_));
}

}  // namespace vlfw
