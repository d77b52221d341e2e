#include "firmware/sha256.h"

#include <fmt/format.h>

#ifdef _WIN32
#include "platform/self_check.h"  // the platform's own SHA-256: no nettle for Windows
#else
#include <nettle/sha2.h>
#endif

#include <algorithm>
#include <cctype>

namespace vlfw {
namespace {
constexpr size_t kDigestSize = 32;
}  // namespace

#ifdef _WIN32
std::string Sha256Hex(std::span<const uint8_t> bytes) {
  std::string hex;
  for (const uint8_t b : Sha256(bytes)) hex += fmt::format("{:02x}", b);
  return hex;
}
#else
std::string Sha256Hex(std::span<const uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string hex;
  for (const uint8_t b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}
#endif

bool IsSha256Hex(std::string_view text) {
  return text.size() == 2 * kDigestSize && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

bool SameSha256(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace vlfw
