#include "platform/self_check.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/exe_dir.h"
#include "platform/sha256.h"

// The reserved block. Volatile keeps the compiler from folding its bytes into code, so the
// marker stands exactly once in the file: here.
extern "C" {
__attribute__((used)) volatile const uint8_t
    vlfw_self_check_block[vlfw::kSelfCheckMarkerSize + vlfw::kSelfCheckDigestSize] = {
        0x7F, 'V', 'L', 'F', 'W', '-', 'S', 'E', 'L', 'F', 'C', 'H', 'E', 'C', 'K', 0x5A};
}

namespace vlfw {
namespace {

static_assert(kSelfCheckDigestSize == std::tuple_size_v<TSha256>);

// Offsets of every occurrence of `marker` in `image`.
std::vector<size_t> FindMarkers(std::span<const uint8_t> image, std::span<const uint8_t> marker) {
  std::vector<size_t> found;
  if (marker.empty()) return found;
  auto it = image.begin();
  for (;;) {
    it = std::search(it, image.end(), marker.begin(), marker.end());
    if (it == image.end()) return found;
    found.push_back(static_cast<size_t>(it - image.begin()));
    ++it;
  }
}

// The digest of `image` with the digest field at `digestAt` counted as zeros.
TSha256 DigestWithoutField(std::span<const uint8_t> image, size_t digestAt) {
  std::vector<uint8_t> copy(image.begin(), image.end());
  std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(digestAt), kSelfCheckDigestSize, 0);
  return Sha256(copy);
}

}  // namespace

std::array<uint8_t, kSelfCheckMarkerSize> SelfCheckMarker() {
  std::array<uint8_t, kSelfCheckMarkerSize> marker;
  for (size_t i = 0; i < marker.size(); ++i) marker[i] = vlfw_self_check_block[i];
  return marker;
}

TStampResult StampImage(std::vector<uint8_t>& image, std::span<const uint8_t> marker) {
  const std::vector<size_t> found = FindMarkers(image, marker);
  if (found.empty()) return srNoMarker;
  if (found.size() > 1) return srSeveralMarkers;
  const size_t digestAt = found[0] + marker.size();
  if (image.size() - digestAt < kSelfCheckDigestSize) return srNoMarker;
  const TSha256 digest = DigestWithoutField(image, digestAt);
  std::copy(digest.begin(), digest.end(), image.begin() + static_cast<std::ptrdiff_t>(digestAt));
  return srStamped;
}

bool VerifyImage(std::span<const uint8_t> image, std::span<const uint8_t> marker) {
  const std::vector<size_t> found = FindMarkers(image, marker);
  if (found.size() != 1) return false;
  const size_t digestAt = found[0] + marker.size();
  if (image.size() - digestAt < kSelfCheckDigestSize) return false;
  const TSha256 digest = DigestWithoutField(image, digestAt);
  return std::equal(digest.begin(), digest.end(),
                    image.begin() + static_cast<std::ptrdiff_t>(digestAt));
}

bool VerifyFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> image;
  char chunk[65536];
  try {
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      image.insert(image.end(), chunk, chunk + in.gcount());
    }
  } catch (const std::ios_base::failure&) {
    return false;  // the C++ library throws for some read errors (a folder, for one)
  }
  if (in.bad()) return false;
  const auto marker = SelfCheckMarker();
  return VerifyImage(image, marker);
}

bool VerifySelf() {
#ifdef _WIN32
  return VerifyFile(ExecutablePath());  // a running program's file cannot be replaced
#else
  // The open link reads the very file that was started, even if its path changed since.
  return VerifyFile("/proc/self/exe");
#endif
}

}  // namespace vlfw
