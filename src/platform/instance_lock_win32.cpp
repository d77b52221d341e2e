/*
 * Gives the same lock interface on Windows through a named mutex whose name is the path.
 * InstanceLockPaths has a single candidate, kInstanceLockName. The destructor releases the mutex
 * and then closes its handle.
 */
#include <windows.h>

#include <algorithm>

#include "platform/instance_lock.h"

namespace vlfw {

std::unique_ptr<TInstanceLock> TInstanceLock::Acquire(const std::filesystem::path& path,
                                                      std::chrono::milliseconds wait,
                                                      TLockRefusal* why) {
  TLockRefusal ignored;
  TLockRefusal& refusal = why != nullptr ? *why : ignored;
  refusal = lrCannotOpen;
  // Created without initial ownership, so that an existing mutex of that name opens the same
  // object; ownership then comes only from the wait below.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, path.wstring().c_str());
  if (mutex == nullptr) {
    // The name is taken by another kind of object, or by another user's mutex.
    if (GetLastError() == ERROR_INVALID_HANDLE || GetLastError() == ERROR_ACCESS_DENIED) {
      refusal = lrNotOwned;
    }
    return nullptr;
  }
  // A negative wait becomes 0, a single try. Large waits stay below INFINITE, so the wait always
  // ends; 5000 ms stays 5000.
  const DWORD waitMs = static_cast<DWORD>(std::clamp<long long>(wait.count(), 0, INFINITE - 1));
  const DWORD result = WaitForSingleObject(mutex, waitMs);
  // An abandoned mutex (its holder ended without releasing it) is ours now.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
    refusal = lrNone;
    return std::unique_ptr<TInstanceLock>(new TInstanceLock(mutex));
  }
  // WAIT_FAILED leaves lrCannotOpen.
  if (result == WAIT_TIMEOUT) refusal = lrHeld;
  CloseHandle(mutex);
  return nullptr;
}

TInstanceLock::~TInstanceLock() {
  ReleaseMutex(static_cast<HANDLE>(mutex_));
  CloseHandle(static_cast<HANDLE>(mutex_));
}

std::filesystem::path InstanceLockPath(const std::function<const char*(const char*)>&) {
  return kInstanceLockName;
}

std::vector<std::filesystem::path> InstanceLockPaths(
    const std::function<const char*(const char*)>& getEnv) {
  return {InstanceLockPath(getEnv)};
}

TInstanceLockResult AcquireInstanceLock(const std::vector<std::filesystem::path>& paths,
                                        std::chrono::milliseconds wait) {
  TInstanceLockResult result;
  for (const std::filesystem::path& path : paths) {
    result.Path = path;
    result.Lock = TInstanceLock::Acquire(path, wait, &result.Refusal);
    // No folders are created here, because the name is not a file.
    if (result.Lock || result.Refusal == lrHeld) break;
  }
  return result;
}

}  // namespace vlfw
