#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace vlfw {

// SHA-256 by the system's library: nettle on Linux, CNG (bcrypt) on Windows.
using TSha256 = std::array<uint8_t, 32>;
TSha256 Sha256(std::span<const uint8_t> data);

}  // namespace vlfw
