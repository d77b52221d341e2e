#pragma once
#include <cstdint>

#include "log/log.h"

namespace vlfw {

// The colour of a log line or status text of this kind, as 0xRRGGBB: errors red, successes
// green, the rest black.
inline uint32_t KindColour(TLogKind kind) {
  switch (NormaliseKind(kind)) {
    case lkError:
      return 0xFF0000;
    case lkSuccess:
      return 0x008000;
    default:
      return 0x000000;
  }
}

}  // namespace vlfw
