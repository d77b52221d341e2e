#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "platform/sha256.h"

namespace vlfw {
namespace {

// The provider is opened once: opening it is the costly step.
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
      throw std::runtime_error("SHA-256 is not available from the system (bcrypt)");
    }
    return handle;
  }();
  return provider;
}

}  // namespace

TSha256 Sha256(std::span<const uint8_t> data) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(Provider(), &hash, nullptr, 0, nullptr, 0, 0) != 0) {
    throw std::runtime_error("SHA-256 could not be started (bcrypt)");
  }
  TSha256 digest{};
  // BCryptHashData takes at most 4 GiB at a time.
  constexpr size_t kChunk = size_t{1} << 30;
  bool ok = true;
  for (size_t at = 0; ok && at < data.size(); at += kChunk) {
    const size_t n = std::min(kChunk, data.size() - at);
    ok = BCryptHashData(hash, const_cast<PUCHAR>(data.data() + at), static_cast<ULONG>(n), 0) == 0;
  }
  ok = ok && BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
  BCryptDestroyHash(hash);
  if (!ok) throw std::runtime_error("SHA-256 failed (bcrypt)");
  return digest;
}

}  // namespace vlfw
