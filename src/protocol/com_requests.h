#pragma once
#include <cstdint>

#include "protocol/channel.h"

namespace vlfw {

// The COM port's two envelope-only requests. Each opens the link, sends one raw envelope, reads
// one raw envelope for up to 2000 ms and closes the link; nothing is sent when it does not open.

inline constexpr uint32_t kComRequestTimeoutMs = 2000;

// The device's serial number, or 0 on any failure.
int32_t ReadSerialNumber(IComRawLink& link);

// True when the device confirmed that its bootloader starts.
bool StartBootloader(IComRawLink& link);

}  // namespace vlfw
