#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vlfw {

// What goes into a container. Texts are 8-bit and stored without terminator.
struct TPackInput {
  std::span<const uint8_t> Data;
  std::string_view Version;
  std::optional<std::string_view> Date;  // HasDate when present
  struct TAddressPair {
    uint32_t StartAddress = 0;
    uint32_t SdId = 0xFFFFFFFF;
  };
  std::optional<TAddressPair> AddressPair;  // HasAddressPair when present
};

enum TPackError : int {
  peNone,
  peTooLarge,        // header + data above the 30 bits of the size field
  peVersionTooLong,  // more than 65535 bytes
  peDateTooLong,     // more than 65535 bytes
};

inline constexpr size_t kMaxContainerSize = (size_t{1} << 30) - 1;
inline constexpr size_t kMaxHeaderText = 0xFFFF;

// Builds a container: size and flags, checksum, version text, optional date text, optional
// address pair, data. On an error `container` is left untouched and nothing is allocated.
TPackError PackImage(const TPackInput& input, std::vector<uint8_t>& container);

// Deterministic pseudo-random bytes for sample images. No 4096-byte run of 0xFF occurs in them,
// so no sector of such an image is ever taken for an empty one.
std::vector<uint8_t> SampleData(size_t size, uint64_t seed);

}  // namespace vlfw
