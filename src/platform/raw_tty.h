#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vlfw {

// Opens a terminal device for one exclusive user: not a controlling terminal, non-blocking,
// close-on-exec, TIOCEXCL and an flock (root ignores TIOCEXCL). -1 when the path does not open,
// is not a terminal or is held by another opener; then `error` (when given) is the errno, EBUSY
// for another opener and ENOTTY for what is no terminal.
int OpenExclusiveTty(const std::string& path, int* error = nullptr);
// Clears TIOCEXCL (on a pseudo-terminal it outlives the descriptor) and closes.
void CloseExclusiveTty(int fd);

// A tty behind a USB serial driver, used as a raw byte pipe: 8N1, no flow control, no echo or
// line editing, and the line speed left as the driver has it. Each call waits at most the
// time-out it is given. A line that has gone away (device unplugged, pseudo-terminal closed)
// makes every call fail at once instead of waiting. Never throws; one thread at a time.
class TRawTty {
 public:
  enum TStatus { kOk, kGone, kNotOpen };

  TRawTty() = default;
  ~TRawTty() { Close(); }
  TRawTty(const TRawTty&) = delete;
  TRawTty& operator=(const TRawTty&) = delete;

  // False when OpenExclusiveTty fails (`error` as there). Asks the driver for low latency (which
  // makes a USB bridge hand on received bytes within 1 ms); a driver that refuses still opens.
  bool Open(const std::string& path, int* error = nullptr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Whether the driver took the low-latency request.
  bool LowLatency() const { return lowLatency_; }

  // The bytes waiting to be read.
  TStatus Queued(uint32_t& count);
  // Until a byte is waiting to be read or `timeoutUs` passed (all of it on a line that went away).
  void WaitReadable(uint32_t timeoutUs);
  // Until `count` bytes came or `timeoutMs` passed (0: only what is there now); `got` tells how
  // many. kGone when the line went away before `count` bytes came.
  TStatus Read(uint8_t* buffer, size_t count, uint32_t timeoutMs, size_t& got);
  // Until every byte is taken or `timeoutMs` passed; `done` tells how many were taken.
  TStatus Write(const uint8_t* data, size_t count, uint32_t timeoutMs, size_t& done);
  // Drops what is queued in both directions.
  TStatus Discard();

 private:
  bool Hung();
  int fd_ = -1;
  bool lowLatency_ = false;
};

}  // namespace vlfw
