#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/rig.h"

namespace vlfw::sim {

// A device's whole layout, from the start of sector 0 to the end of the last sector.
struct TSimFlash {
  uint32_t Base = 0;
  std::vector<uint8_t> Bytes;
  bool Holds(uint32_t address, uint32_t size) const;
  // The bytes at [address, address + size); empty when outside the image.
  std::vector<uint8_t> Slice(uint32_t address, uint32_t size) const;
};
// Empty Bytes when the file is missing or not the layout's size.
TSimFlash ReadFlash(const std::string& dir, const TSimDevice& device);

}  // namespace vlfw::sim
