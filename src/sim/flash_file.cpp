/*
 * Loads a device's flash image from the output folder and gives bounded views into it: ReadFlash
 * takes the image's base and size from the device's resolved layout, and Slice checks each range
 * with Holds before copying.
 */
#include "sim/flash_file.h"

#include <fstream>

#include "platform/files.h"
#include "sim/rig_layout.h"
#include "sim/rig_output.h"

namespace vlfw::sim {

bool TSimFlash::Holds(uint32_t address, uint32_t size) const {
  // The sum is taken in 64 bits so it cannot wrap. With Base 0x1000 and 0x100 bytes, address
  // 0x10F0 and size 0x20 give 0xF0 + 0x20 = 0x110, which exceeds 0x100, so the result is false.
  return address >= Base && uint64_t{address} - Base + size <= Bytes.size();
}

std::vector<uint8_t> TSimFlash::Slice(uint32_t address, uint32_t size) const {
  if (!Holds(address, size)) return {};
  const auto from = Bytes.begin() + (address - Base);
  return {from, from + size};
}

TSimFlash ReadFlash(const std::string& dir, const TSimDevice& device) {
  const TSimLayout& layout = *ResolveLayout(device).Layout;
  TSimFlash flash;
  flash.Base = layout.Base();
  std::ifstream in(PathFromUtf8(FlashPath(dir, device.Serial)), std::ios::binary);
  if (!in) return flash;
  std::vector<uint8_t> bytes(layout.Bytes());
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short file, or one with bytes past the layout's size, leaves Bytes empty.
  if (static_cast<size_t>(in.gcount()) != bytes.size() || in.peek() != EOF) return flash;
  flash.Bytes = std::move(bytes);
  return flash;
}

}  // namespace vlfw::sim
