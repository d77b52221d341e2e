// The system's SHA-256 (nettle on Linux, bcrypt on Windows) against the standard's test values.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace vlfw {
namespace {

// Lower-case hex, high nibble first, in the same form as the expected digests.
std::string Hex(const TSha256& digest) {
  std::string out;
  for (uint8_t b : digest) {
    static const char* kDigits = "0123456789abcdef";
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(Sha256, KnownValues) {
  struct TCase {
    std::string Input;
    const char* Digest;
  };
  // The empty input, "abc", a 56-byte message that padding spreads over two blocks, and 1000 'a's
  // cover an empty, a single-block and a multi-block input.
  const TCase cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const TCase& c : cases) {
    // The string's characters are viewed as bytes and passed with their length.
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.Input.data());
    EXPECT_EQ(Hex(Sha256({bytes, c.Input.size()})), c.Digest) << c.Input.size();
  }
}

}  // namespace
}  // namespace vlfw
