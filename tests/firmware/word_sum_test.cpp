#include <gtest/gtest.h>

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
