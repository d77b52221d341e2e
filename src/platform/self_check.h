#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vlfw {

// The executable's integrity: a reserved block inside the program (a marker, then a digest) is
// filled after linking with the SHA-256 of the file's bytes, the digest itself counted as zeros.
inline constexpr size_t kSelfCheckMarkerSize = 16;
inline constexpr size_t kSelfCheckDigestSize = 32;

// This program's marker (read from its own reserved block).
std::array<uint8_t, kSelfCheckMarkerSize> SelfCheckMarker();

enum TStampResult : int { srStamped, srNoMarker, srSeveralMarkers };

// Writes the digest into the one block behind `marker` in `image`.
TStampResult StampImage(std::vector<uint8_t>& image, std::span<const uint8_t> marker);
// True when `image` holds exactly one block behind `marker` and its digest matches.
bool VerifyImage(std::span<const uint8_t> image, std::span<const uint8_t> marker);
// Reads `file` and verifies it against this program's marker.
bool VerifyFile(const std::filesystem::path& file);
// Verifies the running executable.
bool VerifySelf();

}  // namespace vlfw
