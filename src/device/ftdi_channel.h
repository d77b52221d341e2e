#pragma once
#include "device/bindings.h"
#include "device/entry.h"
#include "protocol/channel.h"

namespace vlfw {

class IClock;

// A device behind the FTDI bridge, reached through the bound D2XX library. The handle lives in
// the entry's FtdiHandle; every operation fails quietly when the library is not bound.
class TFtdiChannel final : public IChannel {
 public:
  static constexpr uint32_t kReadTimeoutMs = 1000;
  static constexpr uint32_t kWriteTimeoutMs = 200;
  static constexpr uint32_t kChunk = 64;
  static constexpr uint64_t kPauseUs = 1000;  // between chunks, and between status polls

  TFtdiChannel(const TFtdiLibrary* lib, IClock& clock, TDevEntry& entry)
      : lib_(lib), clock_(clock), entry_(entry) {}

  // Opens by the serial number as signed decimal text.
  bool Open() override;
  // The D2XX library answers "not opened" when another program holds the device.
  TOpenFailure OpenFailure() const override;
  // Reset, then close; the handle is cleared either way.
  void Close() override;
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
  // 64-byte chunks; each write starts at least 1 ms after the previous one returned (slept to
  // that deadline, so the pauses do not grow by the sleeps' overshoot). A chunk counts only when
  // written whole.
  bool Send(const uint8_t* data, uint32_t count) override;
  // Polls the receive queue every 1 ms; once bytes are there, waits 1 ms more and reads what is
  // queued then (at most `capacity`) with one read.
  uint32_t Read(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) override;
  // Reads and drops what the receive queue holds, looking again every pause while it waits.
  void Drain(uint32_t quietMs) override;

 private:
  const TFtdiLibrary* lib_;
  IClock& clock_;
  TDevEntry& entry_;
  uint32_t openStatus_ = 0;  // of the last FT_OpenEx
};

}  // namespace vlfw
