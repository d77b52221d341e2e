/*
 * Builds firmware containers and sample payloads for them. PackImage checks text lengths and total
 * size before allocating, writes the header fields in order with a zero checksum placeholder,
 * appends the data, then patches the checksum into the finished buffer.
 */
#include "firmware/pack.h"

#include "firmware/image.h"

namespace vlfw {
namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, std::string_view text) {
  PutU16(out, static_cast<uint16_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

TPackError PackImage(const TPackInput& input, std::vector<uint8_t>& container) {
  if (input.Version.size() > kMaxHeaderText) return peVersionTooLong;
  if (input.Date && input.Date->size() > kMaxHeaderText) return peDateTooLong;
  // The fixed 8 is four bytes of size word, two of checksum and two of version length; e.g. a
  // 6-byte version, a 10-byte date and an address pair give 8 + 6 + 12 + 8 = 34.
  const size_t header = 8 + input.Version.size() + (input.Date ? 2 + input.Date->size() : 0) +
                        (input.AddressPair ? 8 : 0);
  // Subtracting the header rather than adding the data keeps the test from wrapping; the header is
  // at most 131,088 bytes.
  if (input.Data.size() > kMaxContainerSize - header) return peTooLarge;
  const size_t total = header + input.Data.size();

  std::vector<uint8_t> out;
  out.reserve(total);
  uint32_t sizeWord = static_cast<uint32_t>(total);
  if (input.AddressPair) sizeWord |= kHasAddressPair;
  if (input.Date) sizeWord |= kHasDate;
  PutU32(out, sizeWord);
  PutU16(out, 0);  // checksum, filled in below
  PutText(out, input.Version);
  if (input.Date) PutText(out, *input.Date);
  if (input.AddressPair) {
    PutU32(out, input.AddressPair->StartAddress);
    PutU32(out, input.AddressPair->SdId);
  }
  out.insert(out.end(), input.Data.begin(), input.Data.end());

  // The checksum field is still zero here, so the sum never includes itself; the result is stored
  // low byte first at offsets 4 and 5.
  const uint16_t checksum = ContainerChecksum(out.data(), out.size());
  out[4] = static_cast<uint8_t>(checksum);
  out[5] = static_cast<uint8_t>(checksum >> 8);
  container = std::move(out);
  return peNone;
}

std::vector<uint8_t> SampleData(size_t size, uint64_t seed) {
  std::vector<uint8_t> data(size);
  uint64_t state = seed;
  size_t run = 0;  // 0xFF bytes just before the current one
  for (size_t i = 0; i < size; ++i) {
    if (i % 8 == 0) {
      // splitmix64
      state += 0x9E3779B97F4A7C15ull;
      uint64_t z = state;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      for (size_t k = 0; k < 8 && i + k < size; ++k)
        data[i + k] = static_cast<uint8_t>(z >> (8 * k));
    }
    // Caps each run of 0xFF at 4095 bytes: the byte that would make it 4096 becomes 0xFE and run
    // restarts at 0.
    if (data[i] == 0xFF && run == 4095) data[i] = 0xFE;
    run = data[i] == 0xFF ? run + 1 : 0;
  }
  return data;
}

}  // namespace vlfw
