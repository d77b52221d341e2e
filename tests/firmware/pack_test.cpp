/*
 * Tests PackImage: the exact header layout, a round trip through ParseImage, refusal of texts and
 * totals the container cannot hold, and the determinism of SampleData. The round trip uses the
 * parser's own checks as the judge, so packing and parsing have to agree on the layout and on the
 * checksum range.
 */
#include "firmware/pack.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "firmware/image.h"
#include "log/log.h"

namespace vlfw {
namespace {

class NullLog : public ILog {
 public:
  // Keeps every text whatever its kind, so the round trip can require that no message appears.
  void LogDevice(TLogKind, int32_t, const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

TEST(PackImage, LaysOutTheHeader) {
  const std::vector<uint8_t> data = {0xDE, 0xAD};
  std::vector<uint8_t> out;
  ASSERT_EQ(PackImage({.Data = data,
                       .Version = "AB-1.2",
                       .Date = "1.2.2003 4:5:6",
                       .AddressPair = {{0x11223344, 0x55667788}}},
                      out),
            peNone);
  // 8 + 6 + 2 + 14 + 8 + 2 = 40. Byte 3 holds the flags 0x80 | 0x40. Lengths and pair words are
  // little-endian, so 0x11223344 is stored as 44 33 22 11.
  const std::vector<uint8_t> expected = {
      40,   0,    0,    0xC0,  // size 40, HasDate | HasAddressPair
      0,    0,                 // checksum, checked below
      6,    0,    'A',  'B',  '-',  '1',  '.',  '2',  14,   0,   '1', '.',
      '2',  '.',  '2',  '0',  '0',  '3',  ' ',  '4',  ':',  '5', ':', '6',
      0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xDE, 0xAD};
  ASSERT_EQ(out.size(), expected.size());
  // The checksum bytes are compared apart from the rest, against ContainerChecksum rather than a
  // literal value.
  EXPECT_TRUE(std::equal(out.begin() + 6, out.end(), expected.begin() + 6));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4, expected.begin()));
  EXPECT_EQ(out[4] | (out[5] << 8), ContainerChecksum(out.data(), out.size()));
}

TEST(PackImage, RoundTripsThroughTheParser) {
  const struct {
    std::optional<std::string_view> date;
    std::optional<TPackInput::TAddressPair> pair;
    size_t dataSize;
  } cases[] = {
      {std::nullopt, std::nullopt, 0},
      {"14.11.2026 09:30:00", std::nullopt, 655360},
      {std::nullopt, TPackInput::TAddressPair{4096, 3}, 1},
      {"1.1.2000 0:0:0", TPackInput::TAddressPair{0, 0xFFFFFFFF}, 65536 * 3},
  };
  // The cases cover no date and no pair, large data, a single data byte with a pair, and data of
  // three times 65,536, which pushes the size past a multiple of 65,536 so that only the remainder
  // is summed.
  for (const auto& c : cases) {
    const std::vector<uint8_t> data = SampleData(c.dataSize, 3);
    std::vector<uint8_t> out;
    ASSERT_EQ(
        PackImage({.Data = data, .Version = "VLKS-2.05", .Date = c.date, .AddressPair = c.pair},
                  out),
        peNone);
    TFirmwareVersion record;
    TBlockList blocks;
    NullLog log;
    ASSERT_TRUE(ParseImage(out.data(), out.size(), record, blocks, log)) << c.dataSize;
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(record.Version, 205);
    // BuildDate is nonzero exactly when a date was packed.
    EXPECT_EQ(record.BuildDate != 0, c.date.has_value());
    EXPECT_EQ(record.StartAddress, c.pair ? c.pair->StartAddress : 0u);
    EXPECT_EQ(blocks.at(0)->Data, data);
  }
}

TEST(PackImage, RefusesWhatTheContainerCannotHold) {
  // Text lengths are 16-bit: 65,535 fits and 65,536 is refused with its own error, and a refused
  // call leaves out as it was.
  const std::string longText(65536, 'x');
  const std::string maxText(65535, 'x');
  const std::vector<uint8_t> small(4);
  std::vector<uint8_t> out = {1, 2, 3};
  const auto input = [](std::span<const uint8_t> data, std::string_view version,
                        std::optional<std::string_view> date,
                        std::optional<TPackInput::TAddressPair> pair) {
    return TPackInput{.Data = data, .Version = version, .Date = date, .AddressPair = pair};
  };
  EXPECT_EQ(PackImage(input(small, longText, {}, {}), out), peVersionTooLong);
  EXPECT_EQ(PackImage(input(small, "A-1.0", longText, {}), out), peDateTooLong);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));  // untouched
  EXPECT_EQ(PackImage(input(small, maxText, maxText, {}), out), peNone);
  // 4 size + 2 checksum + 2 length + 65,535 + 2 length + 65,535 + 4 data.
  EXPECT_EQ(out.size(), 8u + 65535 + 2 + 65535 + 4);

  // 2^30 bytes in all is one too many. The data is an untouched reservation: refused before
  // a byte of it is read.
  const size_t huge = size_t{1} << 30;
  // A read-only, unreserved anonymous mapping costs no memory until it is touched, so a 1 GiB
  // input is cheap as long as PackImage refuses it unread.
  void* map = mmap(nullptr, huge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  // 6 + 2 + 1 header bytes for version "A" plus huge - 9 data bytes make exactly 2^30.
  const std::span<const uint8_t> data(static_cast<const uint8_t*>(map), huge - 9);
  EXPECT_EQ(PackImage(input(data, "A", {}, {}), out), peTooLarge);
  // An empty date adds 2 length bytes and the pair adds 8, which is more than the 7 data bytes
  // taken off, so the total stays at or above 2^30.
  EXPECT_EQ(PackImage(input(data.first(huge - 9 - 7), "A", "", TPackInput::TAddressPair{}), out),
            peTooLarge);
  munmap(map, huge);
}

// The same seed gives the same bytes and another seed gives other bytes. No run of 0xFF reaches
// 4096, and a shorter sample is a prefix of a longer one with the same seed.
TEST(SampleData, IsDeterministicAndHasNoEmptySector) {
  const std::vector<uint8_t> a = SampleData(655360, 20261114);
  EXPECT_EQ(a, SampleData(655360, 20261114));
  EXPECT_NE(a, SampleData(655360, 1));
  size_t run = 0;
  size_t longest = 0;
  for (uint8_t byte : a) {
    run = byte == 0xFF ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LT(longest, 4096u);
  // A prefix of a longer sample is the shorter sample.
  const std::vector<uint8_t> shorter = SampleData(1001, 20261114);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), a.begin()));
}

}  // namespace
}  // namespace vlfw
