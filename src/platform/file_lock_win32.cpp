#include <windows.h>

#include "platform/file_lock.h"

namespace vlfw {

std::unique_ptr<TFileLock> TFileLock::TryAcquire(const std::filesystem::path& path, bool* held) {
  // No sharing: a second open, from any process, fails while this handle lives.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held != nullptr) {
    *held = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
  }
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<TFileLock>(new TFileLock(reinterpret_cast<intptr_t>(file)));
}

TFileLock::~TFileLock() {
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace vlfw
