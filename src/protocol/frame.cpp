/*
 * Lays out and reads the bootloader's 14-byte little-endian frame header. BuildRequestInto writes
 * length, header size, code, sector and address, zeroes the checksum field, copies the payload,
 * then stores WordSum16 of the whole frame. BuildRequest does the same into a vector of exactly
 * the frame's length. ReadHeader decodes the same offsets.
 */
#include "protocol/frame.h"

#include <cstring>

#include "firmware/image.h"
#include "protocol/bytes.h"

namespace vlfw {

size_t BuildRequestInto(uint8_t* out, size_t capacity, uint16_t code, uint16_t sector,
                        uint32_t address, const uint8_t* payload, size_t payloadLength) {
  // A frame longer than the length field would carry a wrong length and a checksum over only
  // part of it (WordSum16 takes its count modulo 65536).
  if (payloadLength > kFrameMax - kFrameHeaderSize) return 0;
  const size_t length = kFrameHeaderSize + payloadLength;
  // Both size checks come before any write, so a call returning 0 leaves out untouched.
  if (length > capacity) return 0;
  PutU16(out, static_cast<uint16_t>(length));
  PutU16(out + 2, kFrameHeaderSize);
  PutU16(out + 4, code);
  PutU16(out + 6, sector);
  PutU32(out + 8, address);
  // The checksum field is 0 while the sum is taken, so the stored sum does not include itself.
  PutU16(out + 12, 0);
  if (payloadLength > 0) std::memcpy(out + kFrameHeaderSize, payload, payloadLength);
  PutU16(out + 12, WordSum16(out, length));
  return length;
}

std::vector<uint8_t> BuildRequest(uint16_t code, uint16_t sector, uint32_t address,
                                  const uint8_t* payload, size_t payloadLength) {
  if (payloadLength > kFrameMax - kFrameHeaderSize) return {};
  std::vector<uint8_t> frame(kFrameHeaderSize + payloadLength);
  BuildRequestInto(frame.data(), frame.size(), code, sector, address, payload, payloadLength);
  return frame;
}

TFrameHeader ReadHeader(const uint8_t* b) {
  return TFrameHeader{GetU16(b),     GetU16(b + 2), GetU16(b + 4),
                      GetU16(b + 6), GetU32(b + 8), GetU16(b + 12)};
}

}  // namespace vlfw
