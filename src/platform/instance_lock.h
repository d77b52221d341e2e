#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace vlfw {

inline constexpr const char* kInstanceLockName = "VLUSBFirmwareLoaderBaseMutex";

// Why a lock file gave no lock.
enum TLockRefusal : int {
  lrNone,
  lrHeld,        // another copy holds it
  lrNotOwned,    // a link, or a file that is not the current user's own
  lrCannotOpen,  // it cannot be opened or created
};

// Held by the one running copy of the window: an exclusive flock on a per-user lock file
// (Windows: the named mutex, in the session's namespace; the "path" is its name). Released when
// destroyed (and by the system when the process ends).
class TInstanceLock {
 public:
  // Takes the lock on `path`, waiting up to `wait`. Null when another copy holds it, the file
  // cannot be opened, or it is a link or another user's file; `why` (when given) says which.
  static std::unique_ptr<TInstanceLock> Acquire(const std::filesystem::path& path,
                                                std::chrono::milliseconds wait,
                                                TLockRefusal* why = nullptr);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

 private:
#ifdef _WIN32
  explicit TInstanceLock(void* mutex) : mutex_(mutex) {}
  void* mutex_;  // HANDLE
#else
  explicit TInstanceLock(int fd) : fd_(fd) {}
  int fd_;
#endif
};

// Windows: the mutex's name. Elsewhere $XDG_RUNTIME_DIR/VLUSBFirmwareLoaderBaseMutex; without that
// folder (unset, relative or not there), the temp folder with the user id appended to the name, so
// that users never share it.
std::filesystem::path InstanceLockPath(
    const std::function<const char*(const char*)>& getEnv = nullptr);

// Where the lock may live, in order: InstanceLockPath, then a folder of the user's own
// ($XDG_CACHE_HOME/VLFWLoader, else ~/.cache/VLFWLoader) for when that file is not usable.
std::vector<std::filesystem::path> InstanceLockPaths(
    const std::function<const char*(const char*)>& getEnv = nullptr);

struct TInstanceLockResult {
  std::unique_ptr<TInstanceLock> Lock;
  TLockRefusal Refusal = lrNone;  // of the last path tried, when there is no lock
  std::filesystem::path Path;     // the path locked, or the last one tried
};

// Takes the lock on the first of `paths` whose file is usable. A copy holding it ends the
// search (kHeld); a file that is not usable (a link, another user's, unopenable) passes on to
// the next path.
TInstanceLockResult AcquireInstanceLock(const std::vector<std::filesystem::path>& paths,
                                        std::chrono::milliseconds wait);

}  // namespace vlfw
