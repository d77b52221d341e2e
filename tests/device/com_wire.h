#pragma once
// The device side of the COM envelope, for tests that play the tracker on a pseudo-terminal.
#include <cstdint>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/envelope.h"
#include "support/pty_pair.h"

namespace vlfw::test {

// A reply envelope: FE, four bytes, u16 length, `command`, four zero bytes, payload, CRC.
inline std::vector<uint8_t> ReplyEnvelope(const std::vector<uint8_t>& payload,
                                          uint8_t command = 0x0A) {
  std::vector<uint8_t> bytes = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, command, 0, 0, 0, 0};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  PutU16(bytes.data() + 5, static_cast<uint16_t>(bytes.size() + 2));
  uint16_t crc = Crc16Ccitt(bytes.data(), bytes.size());
  bytes.push_back(static_cast<uint8_t>(crc));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  return bytes;
}

// The next request envelope the loader wrote, whole (its length field says how long).
inline std::vector<uint8_t> ReadRequestEnvelope(const TPtyPair& pty) {
  auto bytes = pty.Read(7);
  if (bytes.size() < 7) return bytes;
  size_t length = GetU16(bytes.data() + 5);
  if (length > bytes.size()) {
    auto rest = pty.Read(length - bytes.size());
    bytes.insert(bytes.end(), rest.begin(), rest.end());
  }
  return bytes;
}

}  // namespace vlfw::test
