#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "firmware/image.h"

namespace vlfw {
namespace {

struct SumCase {
  std::vector<uint8_t> bytes;
  uint16_t expected;
};

TEST(WordSum16, Table) {
  const SumCase cases[] = {
      {{}, 0},
      {{0x01, 0x02}, 0x0201},                    // first byte low
      {{0x01, 0x02, 0x03}, 0x0204},              // odd count: last byte low, high 0
      {{0xFF, 0xFF, 0x01, 0x00}, 0x0001},        // 0x10000: carry comes back round
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF},        // 0x1FFFE -> 0xFFFE + 1
      {{0x00, 0x80, 0x00, 0x80, 0x05}, 0x0006},  // carry, then an odd byte
      {{0xFF, 0xFF, 0x00, 0x00}, 0xFFFF},        // not complemented
      {{0x34, 0x12, 0xCD, 0xAB, 0x01}, 0xBE02},
  };
  for (const SumCase& c : cases) {
    EXPECT_EQ(WordSum16(c.bytes.data(), c.bytes.size()), c.expected);
  }
}

TEST(WordSum16, CountIsTakenModulo65536) {
  std::vector<uint8_t> bytes(65536 + 3, 0x11);
  bytes[0] = 0x07;
  EXPECT_EQ(WordSum16(bytes.data(), 65536), 0);
  EXPECT_EQ(WordSum16(bytes.data(), 65536 + 1), 0x0007);
  EXPECT_EQ(WordSum16(bytes.data(), 65536 + 3), WordSum16(bytes.data(), 3));
}

// The sum is taken with one carry fold at the end; it must equal adding word by word with the
// carry brought round at each step, over many lengths and contents (long runs of 0xFF carry most).
TEST(WordSum16, EqualsCarryingRoundAtEachWord) {
  auto stepwise = [](const std::vector<uint8_t>& b, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i += 2) {
      sum += b[i] | (i + 1 < n ? uint32_t{b[i + 1]} << 8 : 0u);
      if (sum > 0xFFFF) sum = (sum & 0xFFFF) + 1;
    }
    return static_cast<uint16_t>(sum);
  };
  std::mt19937 random(7);
  for (const size_t n : {1u, 2u, 3u, 525u, 526u, 4097u, 65535u}) {
    for (const int fill : {-1, 0x00, 0xFF, 0x80}) {
      std::vector<uint8_t> bytes(n);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(fill < 0 ? random() : fill);
      EXPECT_EQ(WordSum16(bytes.data(), n), stepwise(bytes, n)) << n << " bytes of " << fill;
    }
  }
}

TEST(ContainerChecksum, SkipsTheChecksumFieldAndUsesSizeModulo65536) {
  std::vector<uint8_t> bytes = {0x0D, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0x05,
                                0x00, 'A',  '-',  '1',  '.',  '1'};
  // 0x000D + 0x0005 + 0x2D41 + 0x2E31 + 0x0031 (odd last byte, low)
  EXPECT_EQ(ContainerChecksum(bytes.data(), bytes.size()), 0x5BB5);
  bytes[4] = 0x12;
  bytes[5] = 0x34;
  EXPECT_EQ(ContainerChecksum(bytes.data(), bytes.size()), 0x5BB5);
  // A range ending inside the field counts what lies in it as 0.
  EXPECT_EQ(ContainerChecksum(bytes.data(), 5), 0x000D);
  std::vector<uint8_t> large(65536 + 8, 0x01);
  EXPECT_EQ(ContainerChecksum(large.data(), 65536), 0);
  EXPECT_EQ(ContainerChecksum(large.data(), 65536 + 8), 0x0303);  // 3 words of 0x0101
}

}  // namespace
}  // namespace vlfw
