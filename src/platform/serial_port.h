#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/open_error.h"

namespace vlfw {

// A serial port set up as the loader's COM link: 115200 baud, 8N1, raw, no flow control, DTR and
// RTS raised. Opened exclusively, so a second opener fails (POSIX: TIOCEXCL and an flock; Windows:
// no sharing, the port named \\.\COMn or COMn).
// Reads and writes are bounded in time like the port time-outs of the original link:
//   read:  at most 20 ms for the first byte, then at most 2 ms between bytes (20 ms in all);
//   write: at most 20 ms + 20 ms per byte.
// Never throws; one thread uses an open port at a time.
class TSerialPort {
 public:
  static constexpr int kReadTotalMs = 20;
  static constexpr int kReadIntervalMs = 2;
  static constexpr int kWriteConstantMs = 20;
  static constexpr int kWritePerByteMs = 20;

  TSerialPort() = default;
  ~TSerialPort();
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  // False when the path does not open, is not a terminal or is held by another opener; then
  // LastOpenError says why.
  bool Open(const std::string& path);
  const TOpenError& LastOpenError() const { return lastOpenError_; }
  void Close();
#ifdef _WIN32
  bool IsOpen() const {
    return handle_ != nullptr;
  }
#else
  bool IsOpen() const {
    return fd_ >= 0;
  }
#endif

  // Up to `capacity` bytes that came within the read time-outs; 0 when none (or on a line that
  // has gone away, after the same 20 ms, so that callers polling it do not spin).
  size_t Read(uint8_t* buffer, size_t capacity);
  // Up to `capacity` of the bytes already received, without waiting.
  size_t ReadWaiting(uint8_t* buffer, size_t capacity);
  // The number of bytes the port took within the write time-out.
  size_t Write(const uint8_t* data, size_t count);

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // the port's HANDLE
#else
  int fd_ = -1;
#endif
  TOpenError lastOpenError_;
};

}  // namespace vlfw
