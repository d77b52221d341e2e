/*
 * Builds and checks the COM port's serial envelopes. WrapEnvelope lays out the marker, filler,
 * length, command and payload, then appends Crc16Ccitt over all of it. CheckEnvelope recomputes
 * that CRC over a received envelope. EnvelopeBytesToCome tells a reader how many more bytes to ask
 * for. The CRC uses a 256-entry table built at compile time.
 */
#include "protocol/envelope.h"

#include <algorithm>
#include <cstring>

#include "protocol/bytes.h"

namespace vlfw {
namespace {

// Each entry is the register after one byte value, placed in the high byte, is shifted through
// eight steps of polynomial 0x1021, most significant bit first.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}
constexpr auto kCrcTable = MakeCrcTable();

}  // namespace

uint16_t Crc16Ccitt(const uint8_t* data, size_t count) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i) {
    // The register's high byte XOR the input byte selects an entry, which is combined with the
    // register shifted left by one byte.
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

std::optional<TEnvelope> WrapEnvelope(uint8_t command, const uint8_t* payload,
                                      size_t payloadLength) {
  if (payloadLength > kEnvelopeMaxPayload) return std::nullopt;
  TEnvelope env;
  uint8_t* b = env.Bytes.data();
  // For example, a 1-byte payload gives Length 11, with the CRC in bytes 9 and 10.
  env.Length = payloadLength + kEnvelopeOverhead;
  b[0] = 0xFE;
  std::memset(b + 1, 0xFF, 4);
  PutU16(b + 5, static_cast<uint16_t>(env.Length));
  b[7] = command;
  if (payloadLength > 0) std::memcpy(b + 8, payload, payloadLength);
  PutU16(b + 8 + payloadLength, Crc16Ccitt(b, 8 + payloadLength));
  return env;
}

std::optional<size_t> CheckEnvelope(const uint8_t* bytes, size_t count) {
  // The length field must equal count exactly, so a buffer with extra bytes after the envelope
  // fails.
  if (count < kEnvelopeOverhead || bytes[0] != 0xFE || GetU16(bytes + 5) != count) {
    return std::nullopt;
  }
  if (Crc16Ccitt(bytes, count - 2) != GetU16(bytes + count - 2)) return std::nullopt;
  return kReplyPayloadOffset;
}

size_t EnvelopeBytesToCome(const uint8_t* bytes, size_t count, size_t room) {
  constexpr size_t kLengthEnd = 7;  // marker, four FF bytes, u16 length
  if (count < kLengthEnd) return std::min(room, kLengthEnd - count);
  const size_t declared = GetU16(bytes + 5);
  // For example, count 7, declared 18 and room 93 ask for 11 more; a wrong marker, a declared
  // length no larger than count, or one that would not fit gives room.
  if (bytes[0] != 0xFE || declared <= count || declared - count > room) return room;
  return declared - count;
}

}  // namespace vlfw
