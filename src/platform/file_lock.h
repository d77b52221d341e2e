#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>

namespace vlfw {

// An exclusive lock on a file that other processes see too (POSIX: flock; Windows: the file
// opened without sharing). The file is made when missing and stays; the lock ends with the
// object or the process.
class TFileLock {
 public:
  // Null when another holder has it (then `held` is set) or the file cannot be made.
  static std::unique_ptr<TFileLock> TryAcquire(const std::filesystem::path& path,
                                               bool* held = nullptr);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  explicit TFileLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;  // descriptor or HANDLE
};

}  // namespace vlfw
