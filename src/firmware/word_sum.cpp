#include <cstdint>

#include "firmware/image.h"

namespace vlfw {

uint16_t WordSum16(const uint8_t* data, size_t count) {
  const size_t n = count & 0xFFFF;
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i += 2) {
    const uint32_t word = data[i] | (i + 1 < n ? uint32_t{data[i + 1]} << 8 : 0u);
    sum += word;
    if (sum > 0xFFFF) sum = (sum & 0xFFFF) + 1;  // end-around carry
  }
  return static_cast<uint16_t>(sum);
}

}  // namespace vlfw
