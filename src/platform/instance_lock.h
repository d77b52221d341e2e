#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace vlfw {

inline constexpr const char* kInstanceLockName = "VLUSBFirmwareLoaderBaseMutex";

// Held by the one running copy of the window: an exclusive flock on a per-user lock file.
// Released when destroyed (and by the system when the process ends).
class TInstanceLock {
 public:
  // Takes the lock on `path`, waiting up to `wait`. Null when another copy holds it or the file
  // cannot be opened.
  static std::unique_ptr<TInstanceLock> Acquire(const std::filesystem::path& path,
                                                std::chrono::milliseconds wait);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

 private:
  explicit TInstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// $XDG_RUNTIME_DIR/VLUSBFirmwareLoaderBaseMutex; without that folder (unset, relative or not
// there), the temp folder with the user id appended to the name, so that users never share it.
std::filesystem::path InstanceLockPath(
    const std::function<const char*(const char*)>& getEnv = nullptr);

}  // namespace vlfw
