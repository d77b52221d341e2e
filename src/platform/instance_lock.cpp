/*
 * Single-instance lock on POSIX. Acquire opens or creates a per-user lock file and tries a
 * non-blocking exclusive flock every 10 ms until `wait` runs out. The lock lasts as long as the
 * descriptor the returned object holds. InstanceLockPath places the file under XDG_RUNTIME_DIR or
 * the temp folder.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

namespace vlfw {

std::unique_ptr<TInstanceLock> TInstanceLock::Acquire(const std::filesystem::path& path,
                                                      std::chrono::milliseconds wait) {
  // Close-on-exec: a child process must never keep the lock alive.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      return std::unique_ptr<TInstanceLock>(new TInstanceLock(fd));
    // EINTR is retried like a held lock; any other error ends the attempt at once.
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  return nullptr;
}

TInstanceLock::~TInstanceLock() {
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

std::filesystem::path InstanceLockPath(const std::function<const char*(const char*)>& getEnv) {
  const char* runtime = getEnv ? getEnv("XDG_RUNTIME_DIR") : std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // When given, getEnv replaces std::getenv. The runtime folder is used only when it is absolute
  // and exists.
  if (runtime != nullptr && runtime[0] == '/' && std::filesystem::is_directory(runtime, ec)) {
    return std::filesystem::path(runtime) / kInstanceLockName;
  }
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / (std::string(kInstanceLockName) + "-" + std::to_string(::getuid()));
}

}  // namespace vlfw
