#include "protocol/frame.h"

#include <cstring>

#include "firmware/image.h"
#include "protocol/bytes.h"

namespace vlfw {

std::vector<uint8_t> BuildRequest(uint16_t code, uint16_t sector, uint32_t address,
                                  const uint8_t* payload, size_t payloadLength) {
  std::vector<uint8_t> frame(kFrameHeaderSize + payloadLength);
  PutU16(frame.data(), static_cast<uint16_t>(frame.size()));
  PutU16(frame.data() + 2, kFrameHeaderSize);
  PutU16(frame.data() + 4, code);
  PutU16(frame.data() + 6, sector);
  PutU32(frame.data() + 8, address);
  if (payloadLength > 0) std::memcpy(frame.data() + kFrameHeaderSize, payload, payloadLength);
  PutU16(frame.data() + 12, WordSum16(frame.data(), frame.size()));
  return frame;
}

TFrameHeader ReadHeader(const uint8_t* b) {
  return TFrameHeader{GetU16(b),     GetU16(b + 2), GetU16(b + 4),
                      GetU16(b + 6), GetU32(b + 8), GetU16(b + 12)};
}

}  // namespace vlfw
