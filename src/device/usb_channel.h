#pragma once
#include "device/bindings.h"
#include "device/entry.h"
#include "protocol/channel.h"

namespace vlfw {

class IClock;

// A device behind the maker's USB driver library. The handle lives in the entry's UsbHandle;
// every operation fails quietly when the library is not bound.
class TUsbChannel final : public IChannel {
 public:
  static constexpr uint32_t kReadTimeoutMs = 500;
  static constexpr uint32_t kWriteTimeoutMs = 200;
  // Pause between two polls of a read: the library returns at once, so polling without one would
  // burn a core for the whole time-out.
  static constexpr uint32_t kPollPauseMs = 1;

  TUsbChannel(const TUsbLibrary* lib, IClock& clock, TDevEntry& entry)
      : lib_(lib), clock_(clock), entry_(entry) {}

  // Opens by the listed device id and the serial number as signed decimal text.
  bool Open() override;
  void Close() override;
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
  // One write that must be taken whole.
  bool Send(const uint8_t* data, uint32_t count) override;
  // Polls until a call reports bytes or the time-out passes.
  uint32_t Read(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) override;
  // Reads (the library's read returns at once) until nothing has come for `quietMs`.
  void Drain(uint32_t quietMs) override;

 private:
  const TUsbLibrary* lib_;
  IClock& clock_;
  TDevEntry& entry_;
};

}  // namespace vlfw
