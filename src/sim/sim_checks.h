#pragma once
// The tracker's own checks of what the loader sends and its own framing of what it answers,
// written apart from the loader's protocol code so that one mistake cannot sit on both sides.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlfw::sim {

// CRC-16/CCITT-FALSE, bit by bit: polynomial 0x1021, start 0xFFFF, no reflection, no final XOR.
uint16_t EnvelopeCrc(const uint8_t* data, size_t count);

// A whole envelope: at least 10 bytes, marker 0xFE, its length field (bytes 5, 6) equal to
// `count`, and the CRC of all but the last two bytes in those two (low byte first).
bool EnvelopeValid(const uint8_t* bytes, size_t count);

// The frame checksum: the sum of the little-endian 16-bit words (a last odd byte counts as a word
// of its own), each carry out of bit 15 added back in.
uint16_t FrameSum(const uint8_t* data, size_t count);

struct TFrameFields {
  uint16_t Length = 0;
  uint16_t HeaderSize = 0;
  uint16_t Code = 0;
  uint16_t Sector = 0;
  uint32_t Address = 0;
  uint16_t Checksum = 0;
};

// The header of a frame of at least 14 bytes.
TFrameFields ReadFrameFields(const uint8_t* frame);

// A reply frame: the 14-byte header (length, header size 14, code, sector, address, checksum over
// the frame with the checksum field 0), then `payload`.
std::vector<uint8_t> MakeFrame(uint16_t code, uint16_t sector, uint32_t address,
                               const std::vector<uint8_t>& payload = {});

}  // namespace vlfw::sim
