/*
 * Checks the two integrity codes the virtual tracker receives: a bitwise CRC over COM envelopes
 * and a folded 16-bit word sum over bootloader frames. It also reads and builds the 14-byte frame
 * header. All multi-byte fields are little-endian through Le16 and SetLe16. MakeFrame sums the
 * frame while the checksum field is still zero and then stores the sum at offset 12, so a receiver
 * must zero that field again before summing to compare.
 */
#include "sim/sim_checks.h"

namespace vlfw::sim {
namespace {

constexpr uint32_t kHeaderSize = 14;
constexpr size_t kChecksumAt = 12;

uint16_t Le16(const uint8_t* p) {
  // Low byte first: bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(p[0] + 256 * p[1]);
}

// Keeps only the low 16 bits of `value`: 70000 is stored as 0x70, 0x11, which reads back as 4464.
void SetLe16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value % 256);
  p[1] = static_cast<uint8_t>(value / 256 % 256);
}

}  // namespace

uint16_t EnvelopeCrc(const uint8_t* data, size_t count) {
  uint32_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      // Bits are fed most significant first, with no reflection.
      const bool in = ((data[i] >> bit) & 1) != 0;
      const bool top = (crc & 0x8000) != 0;
      crc = (crc << 1) & 0xFFFF;
      // Comparing the input bit with the bit shifted out is the same as XORing them before the
      // shift, so the polynomial is applied only when they differ.
      if (in != top) crc ^= 0x1021;
    }
  }
  return static_cast<uint16_t>(crc);
}

bool EnvelopeValid(const uint8_t* bytes, size_t count) {
  // The guard of 10 bytes makes sure the length field at bytes 5 and 6 and the trailing CRC exist
  // before they are read. The length must equal the whole received count.
  if (count < 10 || bytes[0] != 0xFE || Le16(bytes + 5) != count) return false;
  // The CRC covers the 0xFE marker and everything up to, but not including, the last two bytes.
  return EnvelopeCrc(bytes, count - 2) == Le16(bytes + count - 2);
}

uint16_t FrameSum(const uint8_t* data, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; i += 2) {
    // An odd last byte is added as a word whose high byte is zero.
    sum += i + 1 < count ? Le16(data + i) : data[i];
    // The carry is folded back after every word: 0xFFFF + 0x0002 = 0x10001 becomes 0x0001 + 1 =
    // 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>(sum);
}

TFrameFields ReadFrameFields(const uint8_t* frame) {
  TFrameFields f;
  f.Length = Le16(frame);
  f.HeaderSize = Le16(frame + 2);
  f.Code = Le16(frame + 4);
  f.Sector = Le16(frame + 6);
  // The address is two words, low word first.
  f.Address = Le16(frame + 8) + 65536u * Le16(frame + 10);
  f.Checksum = Le16(frame + kChecksumAt);
  return f;
}

std::vector<uint8_t> MakeFrame(uint16_t code, uint16_t sector, uint32_t address,
                               const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(kHeaderSize, 0);
  frame.insert(frame.end(), payload.begin(), payload.end());
  // The length covers header plus payload.
  SetLe16(frame.data(), static_cast<uint32_t>(frame.size()));
  SetLe16(frame.data() + 2, kHeaderSize);
  SetLe16(frame.data() + 4, code);
  SetLe16(frame.data() + 6, sector);
  SetLe16(frame.data() + 8, address % 65536);
  SetLe16(frame.data() + 10, address / 65536);
  // The header was zero-filled, so the sum is taken with the checksum field at 0, as a receiver
  // recomputes it.
  SetLe16(frame.data() + kChecksumAt, FrameSum(frame.data(), frame.size()));
  return frame;
}

}  // namespace vlfw::sim
