#include "platform/self_check.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/exe_dir.h"

// The reserved block. Volatile keeps the compiler from folding its bytes into code, so the
// marker stands exactly once in the file: here.
extern "C" {
__attribute__((used)) volatile const uint8_t
    vlfw_self_check_block[vlfw::kSelfCheckMarkerSize + vlfw::kSelfCheckDigestSize] = {
        0x7F, 'V', 'L', 'F', 'W', '-', 'S', 'E', 'L', 'F', 'C', 'H', 'E', 'C', 'K', 0x5A};
}

namespace vlfw {
namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t Rotr(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

void Compress(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
           uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 =
        h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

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

TSha256 Sha256(std::span<const uint8_t> data) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  size_t whole = data.size() / 64 * 64;
  for (size_t i = 0; i < whole; i += 64) Compress(state, data.data() + i);
  uint8_t tail[128] = {};
  const size_t rest = data.size() - whole;
  if (rest != 0) std::memcpy(tail, data.data() + whole, rest);
  tail[rest] = 0x80;
  const size_t tailSize = rest < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t i = 0; i < tailSize; i += 64) Compress(state, tail + i);
  TSha256 digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state[i] >> (24 - 8 * j));
  }
  return digest;
}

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
