// The tracker's own CRC, checksum and framing against published and hand-computed values, so
// that the end-to-end tests hold the loader to an independent reference.
#include "sim/sim_checks.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vlfw::sim {
namespace {

TEST(SimChecks, EnvelopeCrcGivesThePublishedCheckValue) {
  constexpr std::string_view kCheck = "123456789";
  EXPECT_EQ(EnvelopeCrc(reinterpret_cast<const uint8_t*>(kCheck.data()), kCheck.size()), 0x29B1);
  EXPECT_EQ(EnvelopeCrc(nullptr, 0), 0xFFFF);
}

TEST(SimChecks, EnvelopeValidity) {
  // The serial-number request: marker, four 0xFF, length 10, command 0, CRC low byte first.
  const std::vector<uint8_t> good = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0xA1, 0xC5};
  EXPECT_TRUE(EnvelopeValid(good.data(), good.size()));
  for (size_t i : {0u, 5u, 7u, 8u, 9u}) {
    std::vector<uint8_t> bad = good;
    bad[i] ^= 0x01;
    EXPECT_FALSE(EnvelopeValid(bad.data(), bad.size())) << i;
  }
  EXPECT_FALSE(EnvelopeValid(good.data(), good.size() - 1));
}

TEST(SimChecks, FrameSumAddsLittleEndianWordsWithEndAroundCarry) {
  struct TCase {
    std::vector<uint8_t> Bytes;
    uint16_t Sum;
  };
  const TCase cases[] = {
      {{}, 0},
      {{0x01, 0x02, 0x03, 0x04}, 0x0604},
      {{0xFF, 0xFF, 0x02, 0x00}, 0x0002},  // 0xFFFF + 2 carries one back in
      {{0x01, 0x02, 0x03}, 0x0204},        // a last odd byte is a word of its own
  };
  for (const TCase& c : cases) EXPECT_EQ(FrameSum(c.Bytes.data(), c.Bytes.size()), c.Sum);
}

TEST(SimChecks, FramesAreBuiltAndReadFieldByField) {
  struct TCase {
    uint16_t Code, Sector;
    uint32_t Address;
    std::vector<uint8_t> Payload;
    std::vector<uint8_t> Frame;
  };
  const TCase cases[] = {
      {0x80,
       10,
       0x12345678,
       {},
       {0x0E, 0, 0x0E, 0, 0x80, 0, 0x0A, 0, 0x78, 0x56, 0x34, 0x12, 0x52, 0x69}},
      {0x83,
       5,
       0xFFFFF000,
       {0xFF, 0xFF},
       {0x10, 0, 0x0E, 0, 0x83, 0, 0x05, 0, 0x00, 0xF0, 0xFF, 0xFF, 0xA6, 0xF0, 0xFF, 0xFF}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(MakeFrame(c.Code, c.Sector, c.Address, c.Payload), c.Frame);
    const TFrameFields f = ReadFrameFields(c.Frame.data());
    EXPECT_EQ(f.Length, c.Frame.size());
    EXPECT_EQ(f.HeaderSize, 14);
    EXPECT_EQ(f.Code, c.Code);
    EXPECT_EQ(f.Sector, c.Sector);
    EXPECT_EQ(f.Address, c.Address);
    EXPECT_EQ(f.Checksum, c.Frame[12] | c.Frame[13] << 8);
  }
}

}  // namespace
}  // namespace vlfw::sim
