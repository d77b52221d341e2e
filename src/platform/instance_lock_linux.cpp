/*
 * Keeps one running instance per user with an exclusive flock on a regular file that user owns.
 * InstanceLockPaths lists the candidate files: the runtime folder, or a temp name carrying the
 * uid, then a cache folder. AcquireInstanceLock tries each candidate in order, creating its folder
 * first. It stops at the first one that locks, or at the first one another process holds. The
 * returned TInstanceLock owns the descriptor, and its destructor unlocks and closes it.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

namespace vlfw {

std::unique_ptr<TInstanceLock> TInstanceLock::Acquire(const std::filesystem::path& path,
                                                      std::chrono::milliseconds wait,
                                                      TLockRefusal* why) {
  // When the caller passes no `why`, every refusal write lands in this local instead.
  TLockRefusal ignored;
  TLockRefusal& refusal = why != nullptr ? *why : ignored;
  // Starts as lrCannotOpen, so any early return that sets nothing more specific reports that.
  refusal = lrCannotOpen;
  // Close-on-exec: a child process must never keep the lock alive.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // A link (O_NOFOLLOW) or a file another user made private is not ours to use.
    if (errno == ELOOP || errno == EACCES) refusal = lrNotOwned;
    return nullptr;
  }
  // Another user's file could be locked by that user at will: only the user's own is used.
  struct stat info {};
  // S_ISREG also refuses a socket, folder or device that sits at the path.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    refusal = lrNotOwned;
    ::close(fd);
    return nullptr;
  }
  // With a wait of 0 there is exactly one try: a held lock sets lrHeld, the deadline has already
  // passed, and the loop ends.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      refusal = lrNone;
      return std::unique_ptr<TInstanceLock>(new TInstanceLock(fd));
    }
    if (errno == EWOULDBLOCK) refusal = lrHeld;
    // EINTR retries. Any error other than a held lock ends the wait at once.
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    // flock is non-blocking here, so a lock freed during the wait is noticed within about 10 ms.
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
  // An empty getEnv falls back to the process environment.
  const char* runtime = getEnv ? getEnv("XDG_RUNTIME_DIR") : std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // Only an absolute path to an existing folder is used. A relative or missing one falls through
  // to the temp folder.
  if (runtime != nullptr && runtime[0] == '/' && std::filesystem::is_directory(runtime, ec)) {
    return std::filesystem::path(runtime) / kInstanceLockName;
  }
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  // The uid suffix keeps users apart in the shared temp folder; uid 1000 gives the name followed
  // by "-1000".
  return temp / (std::string(kInstanceLockName) + "-" + std::to_string(::getuid()));
}

}  // namespace vlfw

namespace vlfw {

std::vector<std::filesystem::path> InstanceLockPaths(
    const std::function<const char*(const char*)>& getEnv) {
  std::vector<std::filesystem::path> paths = {InstanceLockPath(getEnv)};
  const auto env = [&](const char* name) { return getEnv ? getEnv(name) : std::getenv(name); };
  const char* cache = env("XDG_CACHE_HOME");
  const char* home = env("HOME");
  // XDG_CACHE_HOME wins over HOME. If neither is absolute, the list holds only the first path.
  if (cache != nullptr && cache[0] == '/') {
    paths.push_back(std::filesystem::path(cache) / "VLFWLoader" / kInstanceLockName);
  } else if (home != nullptr && home[0] == '/') {
    paths.push_back(std::filesystem::path(home) / ".cache" / "VLFWLoader" / kInstanceLockName);
  }
  return paths;
}

TInstanceLockResult AcquireInstanceLock(const std::vector<std::filesystem::path>& paths,
                                        std::chrono::milliseconds wait) {
  TInstanceLockResult result;
  for (const std::filesystem::path& path : paths) {
    result.Path = path;
    std::error_code ec;
    // Errors are ignored here; a folder that could not be made shows up as Acquire failing to
    // open.
    std::filesystem::create_directories(path.parent_path(), ec);
    result.Lock = TInstanceLock::Acquire(path, wait, &result.Refusal);
    // lrCannotOpen or lrNotOwned moves on to the next path. The result keeps the last path tried
    // and its refusal, and an empty list gives the default result.
    if (result.Lock || result.Refusal == lrHeld) break;
  }
  return result;
}

}  // namespace vlfw
