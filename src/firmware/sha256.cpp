/*
 * Formats SHA-256 digests as hexadecimal and checks and compares such texts; the digest length
 * comes from the platform's TSha256 type.
 */
#include "firmware/sha256.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/sha256.h"

namespace vlfw {
namespace {
constexpr size_t kDigestSize = std::tuple_size_v<TSha256>;
}  // namespace

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  std::string hex;
  for (const uint8_t b : Sha256(bytes)) hex += fmt::format("{:02x}", b);
  return hex;
}

bool IsSha256Hex(std::string_view text) {
  return text.size() == 2 * kDigestSize && std::all_of(text.begin(), text.end(), [](char c) {
           // The cast keeps bytes above 0x7F from reaching isxdigit as negative values.
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

bool SameSha256(std::string_view a, std::string_view b) {
  // Only length and letter case are considered; neither text is checked to be hexadecimal.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace vlfw
