#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vlfw {

// The COM port's serial envelope: FE, FF FF FF FF, u16 length (whole envelope), command byte,
// payload, CRC-16/CCITT-FALSE over everything before it (low byte first).
inline constexpr size_t kEnvelopeMax = 100;
inline constexpr size_t kEnvelopeOverhead = 10;
inline constexpr size_t kEnvelopeMaxPayload = kEnvelopeMax - kEnvelopeOverhead;  // 90
inline constexpr size_t kReplyPayloadOffset = 12;

inline constexpr uint8_t kEnvData = 0xF0;  // one non-raw COM write
inline constexpr uint8_t kEnvStartBootloader = 0xEF;
inline constexpr uint8_t kEnvReadSerial = 0x00;

// CRC-16/CCITT-FALSE: poly 0x1021, init 0xFFFF, no reflection, no final XOR.
uint16_t Crc16Ccitt(const uint8_t* data, size_t count);

struct TEnvelope {
  std::array<uint8_t, kEnvelopeMax> Bytes{};
  size_t Length = 0;
};

// Nothing when the envelope would exceed 100 bytes.
std::optional<TEnvelope> WrapEnvelope(uint8_t command, const uint8_t* payload,
                                      size_t payloadLength);

// Valid when at least 10 bytes, marker FE, length field == count and the CRC matches. Yields the
// payload offset (12).
std::optional<size_t> CheckEnvelope(const uint8_t* bytes, size_t count);

// How many more bytes a reader holding `count` bytes of an envelope should ask for, with `room`
// left in its buffer: up to the end of the length field, then what the length field says is
// still to come. `room` when the bytes held cannot start an envelope of that length. Asking for
// no more than the envelope lets a serial read end with its last byte instead of waiting out
// the line's quiet interval.
size_t EnvelopeBytesToCome(const uint8_t* bytes, size_t count, size_t room);

}  // namespace vlfw
