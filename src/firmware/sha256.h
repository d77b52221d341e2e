#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vlfw {

// SHA-256 of a whole image file, as 64 lower-case hexadecimal digits. The container's own
// checksum covers only its header; this pins the data too.
std::string Sha256Hex(std::span<const uint8_t> bytes);

// True when `text` is 64 hexadecimal digits (either case).
bool IsSha256Hex(std::string_view text);

// Compares two digests in hexadecimal, ignoring case.
bool SameSha256(std::string_view a, std::string_view b);

}  // namespace vlfw
