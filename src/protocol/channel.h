#pragma once
#include <cstdint>

#include "platform/open_error.h"

namespace vlfw {

// The most a drain discards at once: a device that never stops sending cannot hold it.
inline constexpr uint32_t kDrainLimit = 65536;

// One device's link, bound to its device record. FTDI, the USB driver library and the COM port
// implement it (device/); tests fake it. Never throws: failures are false or 0.
class IChannel {
 public:
  virtual ~IChannel() = default;
  virtual bool Open() = 0;
  // After Open failed: why, when the driver says (ofOther when it does not).
  virtual TOpenFailure OpenFailure() const { return ofOther; }
  virtual void Close() = 0;
  // One write as the driver takes it; `written` is what the driver reports.
  virtual bool Write(const uint8_t* data, uint32_t count, uint32_t& written) = 0;
  // The whole buffer, in the pieces the channel needs (FTDI: 64-byte chunks, 1 ms apart).
  virtual bool Send(const uint8_t* data, uint32_t count) = 0;
  // One reply: bytes placed in `buffer` (at most `capacity`), 0 when nothing came in time.
  virtual uint32_t Read(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) = 0;
  // Discards the bytes received and not yet read, so that what is left of an earlier exchange
  // never answers the next request; then goes on discarding until nothing has come for
  // `quietMs` (0: no wait). Never more than kDrainLimit bytes.
  virtual void Drain(uint32_t quietMs) = 0;
};

// The COM port's raw access for the two envelope-only requests (serial number, start
// bootloader): bytes go out and come back as whole envelopes, unwrapped by nobody.
class IComRawLink {
 public:
  virtual ~IComRawLink() = default;
  virtual bool Open() = 0;
  // After Open failed: why, in the system's words too.
  virtual TOpenError OpenError() const { return {ofOther, {}}; }
  virtual void Close() = 0;
  virtual bool WriteRaw(const uint8_t* data, uint32_t count, uint32_t& written) = 0;
  virtual uint32_t ReadRaw(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) = 0;
  // As IChannel::Drain.
  virtual void Drain(uint32_t quietMs) = 0;
};

}  // namespace vlfw
