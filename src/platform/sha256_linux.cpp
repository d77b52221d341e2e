/*
 * Hashes the whole span with nettle in one pass: init, a single update over every byte, then the
 * 32-byte digest.
 */
#include <nettle/sha2.h>

#include "platform/sha256.h"

namespace vlfw {

static_assert(SHA256_DIGEST_SIZE == std::tuple_size_v<TSha256>);

TSha256 Sha256(std::span<const uint8_t> data) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, data.size(), data.data());
  TSha256 digest;
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

}  // namespace vlfw
