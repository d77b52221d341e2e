/*
 * Tests InspectContainer, which reports each field of a container rather than accepting or
 * rejecting it, and names the first field that a cut-short buffer cannot hold. Full() packs 3 data
 * bytes with a version, a date and an address pair: 6 + 2 + 9 + 2 + 19 + 8 = 46 header bytes, 49
 * in all.
 */
#include "firmware/inspect.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/pack.h"

namespace vlfw {
namespace {

std::vector<uint8_t> Full() {
  const std::vector<uint8_t> data = {1, 2, 3};
  std::vector<uint8_t> out;
  PackImage({.Data = data,
             .Version = "VLKS-9.10",
             .Date = "14.11.2026 09:30:00",
             .AddressPair = {{4096, 7}}},
            out);
  return out;
}

TEST(InspectContainer, ReadsEveryField) {
  const std::vector<uint8_t> bytes = Full();
  const TContainerView v = InspectContainer(bytes);
  EXPECT_EQ(v.FileSize, 49u);
  EXPECT_EQ(v.TotalSize, 49u);
  EXPECT_TRUE(v.HasDate);
  EXPECT_TRUE(v.HasAddressPair);
  EXPECT_EQ(v.StoredChecksum, v.ComputedChecksum);
  // 49 is below 65,536, so the range is the whole file.
  EXPECT_EQ(v.ChecksumRange, 49u);
  EXPECT_EQ(v.VersionText, "VLKS-9.10");
  EXPECT_EQ(v.DateText, "14.11.2026 09:30:00");
  EXPECT_EQ(v.StartAddress, 4096u);
  EXPECT_EQ(v.SdId, 7u);
  EXPECT_EQ(v.HeaderSize, 46u);
  EXPECT_EQ(v.DataSize, 3u);
  EXPECT_EQ(v.CutShortAt, cfNone);
}

TEST(InspectContainer, NamesWhereAContainerIsCutShort) {
  const std::vector<uint8_t> full = Full();
  const struct {
    size_t size;
    TContainerField field;
  } cases[] = {
      {0, cfSizeWord},     {3, cfSizeWord},    {5, cfChecksum},  {7, cfVersionLength},
      {16, cfVersionText}, {18, cfDateLength}, {37, cfDateText}, {45, cfAddressPair},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes(full.begin(), full.begin() + c.size);
    const TContainerView v = InspectContainer(bytes);
    EXPECT_EQ(v.CutShortAt, c.field) << c.size;
    EXPECT_FALSE(v.HeaderSize.has_value()) << c.size;
    // The size word is present from 4 bytes on, and the version text from 8 + 9 = 17 bytes on.
    EXPECT_EQ(v.SizeWord.has_value(), c.size >= 4) << c.size;
    EXPECT_EQ(v.VersionText.has_value(), c.size >= 17) << c.size;
  }
}

}  // namespace
}  // namespace vlfw
