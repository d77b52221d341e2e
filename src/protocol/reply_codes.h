#pragma once
#include <cstdint>

namespace vlfw {

// The code field of a bootloader's reply frame.
enum TReplyCode : uint16_t {
  rcAccepted = 0x80,
  rcProtected = 0x83,
  rcSdIncompatible = 0x88,
  rcLocked = 0x8A,
  rcTooOld = 0x8B,
};

}  // namespace vlfw
