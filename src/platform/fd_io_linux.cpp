/*
 * Waits for and writes to non-blocking descriptors against steady-clock deadlines, sleeping in
 * poll between partial writes.
 */
#include "platform/fd_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vlfw {

int MsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
          .count();
  // Capped at 1 << 30 so that the count fits poll's int timeout.
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

bool WriteUntil(int fd, const uint8_t* data, size_t count,
                std::chrono::steady_clock::time_point deadline, size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN, or a write that took no bytes, falls through to wait for room.
    if (n < 0 && errno != EAGAIN) return false;
    const int waitMs = MsUntil(deadline);
    // When time runs out the loop ends and the call still returns true, so the caller must compare
    // done with count.
    if (waitMs == 0) break;
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, waitMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (pfd.revents & POLLOUT) == 0) return false;  // hung up or failed
  }
  return true;
}

}  // namespace vlfw
