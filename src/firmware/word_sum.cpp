#include <cstdint>

#include "firmware/image.h"

namespace vlfw {

uint16_t WordSum16(const uint8_t* data, size_t count) {
  const size_t n = count & 0xFFFF;
  // The end-around carry of each addition is the same as folding every carry in at the end
  // (ones' complement addition is associative), and the plain loop vectorises.
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + 1 < n; i += 2) sum += data[i] | uint32_t{data[i + 1]} << 8;
  if (i < n) sum += data[i];
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

}  // namespace vlfw
