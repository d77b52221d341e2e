#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vlfw {

// Milliseconds from now to the deadline for poll(2), rounded up so that a wait never ends before
// the deadline; 0 once it has passed.
int MsUntil(std::chrono::steady_clock::time_point deadline);

// Writes to a non-blocking descriptor until every byte is taken or the deadline passes, waiting
// in poll(2) while it is full. `done` tells how many bytes were taken. False when the
// descriptor failed or its line went away (POLLHUP, POLLERR, POLLNVAL) first.
bool WriteUntil(int fd, const uint8_t* data, size_t count,
                std::chrono::steady_clock::time_point deadline, size_t& done);

}  // namespace vlfw
