/*
 * Tests the flash sector layouts the update code writes into: the letter-named layout tables, and
 * the choice of layout and sector range from a processor identifier. It also tests finding the
 * sector that holds a start address, and PrepareLayout, which places an image's blocks into a
 * buffer over the chosen sectors and counts the parts to send. Tables of cases state the expected
 * results, and TRecordingLog captures what each call logs. The last tests check which erase and
 * write command codes a processor, family and bootloader version get.
 */
#include "update/layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "lang/language.h"
#include "support/fake_channel.h"

namespace vlfw {
namespace {

using test::TBytes;
using test::TRecordingLog;

constexpr uint32_t kKb = 1024;

// --- layout table ------------------------------------------------------------------------------

struct TSpot {
  // One sector to check by index: its start address and its size in bytes.
  int32_t Index;
  uint32_t Start;
  uint32_t Size;
};

struct TLayoutRow {
  char Name;
  int32_t Count;
  uint64_t End;  // end of the highest sector
  // Sample sectors only; the contiguity check below covers the rest.
  std::vector<TSpot> Spots;
};

// Layout J, for example, has 256 sectors of 512 bytes from 0x4400, ending at 0x4400 + 256 × 0x200
// = 0x24400. Layout M mixes sizes: 4 KB sectors up to 7, 32 KB sectors 8 to 21, and 4 KB sectors
// from 22, ending at 0x7E000.
TEST(Layouts, EveryLayout) {
  const TLayoutRow rows[] = {
      {'A', 16, 0x00010000, {{0, 0, 4 * kKb}, {15, 0xF000, 4 * kKb}}},
      {'B', 25, 0x00020000, {{23, 0x17000, 4 * kKb}, {24, 0x18000, 32 * kKb}}},
      {'C', 128, 0x08040000, {{0, 0x08000000, 2 * kKb}, {127, 0x0803F800, 2 * kKb}}},
      {'D', 128, 0x00080000, {{28, 0x1C000, 4 * kKb}, {127, 0x7F000, 4 * kKb}}},
      {'E',
       12,
       0x08100000,
       {{3, 0x0800C000, 16 * kKb},
        {4, 0x08010000, 64 * kKb},
        {5, 0x08020000, 128 * kKb},
        {11, 0x080E0000, 128 * kKb}}},
      {'F', 64, 0x00040000, {{63, 0x3F000, 4 * kKb}}},
      {'G', 22, 0x00040000, {{15, 0xF000, 4 * kKb}, {16, 0x10000, 32 * kKb}}},
      {'H', 30, 0x00080000, {{15, 0xF000, 4 * kKb}, {16, 0x10000, 32 * kKb}}},
      {'J', 256, 0x00024400, {{0, 0x4400, 512}, {255, 0x24200, 512}}},
      {'K', 16, 0x08100000, {{2, 0x08020000, 64 * kKb}, {15, 0x080F0000, 64 * kKb}}},
      {'M',
       28,
       0x0007E000,
       {{7, 0x7000, 4 * kKb},
        {8, 0x8000, 32 * kKb},
        {21, 0x70000, 32 * kKb},
        {22, 0x78000, 4 * kKb},
        {27, 0x7D000, 4 * kKb}}},
  };
  for (const TLayoutRow& row : rows) {
    const TSectorLayout* layout = FindLayout(row.Name);
    ASSERT_NE(layout, nullptr) << row.Name;
    ASSERT_EQ(layout->Count(), row.Count) << row.Name;
    // End() is one past a sector's last byte: sector 15 of A starts at 0xF000, is 4 KB long and
    // ends at 0x10000.
    EXPECT_EQ(layout->Sectors.back().End(), row.End) << row.Name;
    for (const TSpot& spot : row.Spots) {
      EXPECT_EQ(layout->Sectors[spot.Index].Start, spot.Start) << row.Name << spot.Index;
      EXPECT_EQ(layout->Sectors[spot.Index].Size, spot.Size) << row.Name << spot.Index;
    }
    // Every sector must start where the one before ends, so no layout has gaps or overlaps between
    // its sectors.
    for (int32_t i = 1; i < layout->Count(); ++i) {
      EXPECT_EQ(layout->Sectors[i].Start, layout->Sectors[i - 1].End()) << row.Name << i;
    }
  }
  // No layout has the letter I, and FindLayout answers it with null.
  EXPECT_EQ(FindLayout('I'), nullptr);
}

// --- identifier table -------------------------------------------------------------------------

struct TChoiceRow {
  uint32_t ProcessorId;
  bool IsVlbt;
  uint32_t StartAddress;
  char Layout;
  int32_t First;
  int32_t Last;
  bool Listed;
};

// A listed identifier gets a fixed layout and sector range whatever the VLBT flag. The exception
// is D, whose first sector follows the start address: 0x1C000 / 0x1000 = 28. An unlisted
// identifier gets layout M, sectors 4 to 27. On a VLBT device it gets layout D instead, from the
// start address's sector to 115. Listed tells the two kinds apart.
TEST(Layouts, EveryProcessorIdentifier) {
  const TChoiceRow rows[] = {
      {0x0000BC40, false, 0, 'A', 4, 15, true},
      {0x0001BC40, false, 0, 'A', 4, 15, true},
      {0x0000BC88, false, 0, 'B', 4, 24, true},
      {0x00100435, false, 0, 'C', 16, 127, true},
      {0x7003024C, false, 0, 'C', 16, 127, true},
      {0x00200832, false, 0x1C000, 'D', 28, 115, true},
      {0x00200832, false, 0, 'D', 0, 115, true},
      {0x00400419, false, 0, 'E', 5, 11, true},
      {0x00400463, false, 0, 'E', 5, 11, true},
      {0x10040204, false, 0, 'F', 4, 63, true},
      {0x25011723, false, 0, 'G', 10, 21, true},
      {0x26013733, false, 0, 'G', 10, 21, true},
      {0x26013F33, false, 0, 'G', 10, 21, true},
      {0x25013F37, false, 0, 'H', 10, 29, true},
      {0x25113737, false, 0, 'H', 10, 29, true},
      {0x26012837, false, 0, 'H', 10, 29, true},
      {0x26013F37, false, 0, 'H', 10, 29, true},
      {0x26113F37, false, 0, 'H', 10, 29, true},
      {0x27193F47, false, 0, 'H', 10, 29, true},
      {0x47193F47, false, 0, 'H', 10, 29, true},
      {0x481D3F47, false, 0, 'H', 10, 29, true},
      {0x400FE000, false, 0, 'J', 0, 255, true},
      {0x70083341, false, 0, 'K', 2, 15, true},
      {0x70083342, false, 0, 'K', 2, 15, true},
      {0x70083344, false, 0, 'K', 2, 15, true},
      {0x70083350, false, 0, 'K', 2, 15, true},
      {0x26013F37, true, 0x1C000, 'H', 10, 29, true},  // a listed id ignores the VLBT rule
      {0x00000419, false, 0x1C000, 'M', 4, 27, false},
      {0x00000419, true, 0x1C000, 'D', 28, 115, false},
      {0x00000000, true, 0, 'D', 0, 115, false},
      {0xFFFFFFFF, false, 0, 'M', 4, 27, false},
  };
  for (const TChoiceRow& row : rows) {
    const TLayoutChoice c = ChooseLayout(row.ProcessorId, row.IsVlbt, row.StartAddress);
    ASSERT_NE(c.Layout, nullptr) << std::hex << row.ProcessorId;
    EXPECT_EQ(c.Layout->Name, row.Layout) << std::hex << row.ProcessorId;
    EXPECT_EQ(c.FirstSector, row.First) << std::hex << row.ProcessorId;
    EXPECT_EQ(c.LastSector, row.Last) << std::hex << row.ProcessorId;
    EXPECT_EQ(c.Listed, row.Listed) << std::hex << row.ProcessorId;
  }
}

// Layout D has 4 KB sectors, so an address maps to address / 0x1000: 0x73FFF to 115 and 0x74000 to
// 116. From 0x7F000 upward, the start of sector 127 and beyond, the answer is -1.
TEST(Layouts, SectorHoldingTheStartAddress) {
  const TSectorLayout& d = *FindLayout('D');
  const std::pair<uint32_t, int32_t> cases[] = {
      {0, 0},         {0xFFF, 0},     {0x1000, 1},   {0x1C000, 28},    {0x73FFF, 115},
      {0x74000, 116}, {0x7EFFF, 126}, {0x7F000, -1}, {0xFFFFFFFF, -1},
  };
  for (const auto& [address, sector] : cases) {
    EXPECT_EQ(SectorHolding(d, address), sector) << std::hex << address;
  }
}

// --- PrepareLayout ------------------------------------------------------------------------------

// Image data without a single 0xFF byte.
TBytes Pattern(size_t size) {
  // Bytes cycle through 0 to 254 (i % 255), so no byte is 0xFF and no stretch of the pattern reads
  // as empty.
  TBytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i % 255);
  return b;
}

// Fills with one value; filled with 0xFF, the data counts as empty.
TBytes Filled(size_t size, uint8_t value) {
  return TBytes(size, value);
}

struct TBlockSpec {
  int32_t Address;
  TBytes Data;
};

// An Address of -1 lays the block from the first sector of the chosen range: in "H from -1",
// 0xA000 bytes fill sectors 10 to 15 and half of 16.
TBlockList MakeBlocks(const std::vector<TBlockSpec>& specs) {
  TBlockList blocks;
  for (const TBlockSpec& s : specs) {
    blocks.push_back(std::make_unique<TFirmwareBlock>(s.Data.data(), s.Data.size(), s.Address));
  }
  return blocks;
}

// Error is the expected ErrorCode, 0 when accepted; First and Last give the sector range, and
// TotalParts the number of PartSize pieces.
struct TPrepareCase {
  const char* Name;
  uint32_t ProcessorId;
  bool IsVlbt;
  uint32_t StartAddress;
  uint32_t PartSize;
  std::vector<TBlockSpec> Blocks;
  int32_t Error;
  int32_t First;
  int32_t Last;
  uint32_t TotalParts;
};

// TotalParts covers every sector from First to Last in full, not only the bytes of data. In "H
// from -1" that is (0x18000 - 0xA000) / 512 = 112. In "D at its own address", a 10-byte block in
// sector 29 still counts sectors 28 and 29: 2 × 4096 / 512 = 16. An image with no data in the
// range ends with Last one below First and zero parts.
TEST(PrepareLayout, Cases) {
  const TPrepareCase cases[] = {
      // 0xA000 bytes from sector 10: sectors 10..15 and half of 16; 17..29 trimmed.
      {"H from -1", 0x26013F37, false, 0, 512, {{-1, Pattern(0xA000)}}, 0, 10, 16, 112},
      {"E first sector 5", 0x00400419, false, 0, 512, {{-1, Pattern(0x100)}}, 0, 5, 5, 256},
      {"unlisted, M", 0x00000419, false, 0, 512, {{-1, Pattern(4 * kKb)}}, 0, 4, 4, 8},
      {"unlisted VLBT at 0x1C000",
       0x00000419,
       true,
       0x1C000,
       128,
       {{-1, Pattern(4 * kKb)}},
       0,
       28,
       28,
       32},
      {"D at its own address",
       0x00200832,
       false,
       0x1C000,
       512,
       {{0x1D000, Pattern(10)}},
       0,
       28,
       29,
       16},
      {"J, 512-byte parts", 0x400FE000, false, 0, 512, {{-1, Pattern(512)}}, 0, 0, 0, 1},
      {"J, 128-byte parts", 0x400FE000, true, 0, 128, {{-1, Pattern(512)}}, 0, 0, 0, 4},
      {"only 0xFF",
       0x26013F37,
       false,
       0,
       512,
       {{-1, Filled(0xA000, 0xFF)}},
       ueImageEmpty,
       10,
       9,
       0},
      {"J only 0xFF", 0x400FE000, false, 0, 512, {{-1, Filled(512, 0xFF)}}, ueImageEmpty, 0, -1, 0},
      {"no blocks", 0x26013F37, false, 0, 512, {}, 4, 10, 9, 0},
      {"block ends at the top",
       0x26013F37,
       false,
       0,
       512,
       {{0x7FFF0, Pattern(0x10)}},
       0,
       10,
       29,
       (0x80000 - 0xA000) / 512},
      {"block beyond the end",
       0x26013F37,
       false,
       0,
       512,
       {{0x7FFF0, Pattern(0x11)}},
       ueBlockDoesNotFit,
       10,
       29,
       0},
      {"D at 0x74000",
       0x00200832,
       false,
       0x74000,
       512,
       {{-1, Pattern(16)}},
       ueNoLayout,
       116,
       115,
       0},
      {"D at 0x7F000",
       0x00200832,
       false,
       0x7F000,
       512,
       {{-1, Pattern(16)}},
       ueNoLayout,
       -1,
       115,
       0},
      {"D at 0x73FFF", 0x00200832, false, 0x73FFF, 512, {{-1, Pattern(16)}}, 0, 115, 115, 8},
      {"no part size", 0x26013F37, false, 0, 0, {{-1, Pattern(16)}}, ueNoLayout, 10, 29, 0},
      {"block below the range only",
       0x26013F37,
       false,
       0,
       512,
       {{0x1000, Pattern(0x9000)}},
       4,
       10,
       9,
       0},
      {"block reaching into the range",
       0x26013F37,
       false,
       0,
       512,
       {{0x9000, Pattern(0x2000)}},
       0,
       10,
       10,
       8},
      {"empty sector inside stays",
       0x26013F37,
       false,
       0,
       512,
       {{0xA000, Pattern(0x1000)}, {0xC000, Pattern(0x1000)}},
       0,
       10,
       12,
       24},
      {"one byte at a sector's end", 0x26013F37, false, 0, 512, {{0xBFFF, {0x00}}}, 0, 10, 11, 16},
  };
  // An empty sector between two sectors with data stays in the range (10 to 12, 24 parts). A block
  // beginning below the range counts only its part inside it. A block ending exactly at 0x80000,
  // the end of H, is accepted; one byte more gives ueBlockDoesNotFit.
  for (const TPrepareCase& c : cases) {
    TRecordingLog log;
    const TPreparedLayout p = PrepareLayout(c.ProcessorId, c.IsVlbt, c.StartAddress, c.PartSize,
                                            MakeBlocks(c.Blocks), log, 77);
    EXPECT_EQ(p.ErrorCode, c.Error) << c.Name;
    EXPECT_EQ(p.FirstSector, c.First) << c.Name;
    EXPECT_EQ(p.LastSector, c.Last) << c.Name;
    EXPECT_EQ(p.TotalParts, c.TotalParts) << c.Name;
    // A refused image says why, once; an accepted one logs no error.
    const auto errors = std::count_if(log.Lines.begin(), log.Lines.end(),
                                      [](const auto& l) { return l.Kind == lkError; });
    // A refusal logs exactly one error line, except when PartSize is 0: "no part size" is refused
    // as ueNoLayout without one.
    EXPECT_EQ(errors, c.Error != 0 && c.PartSize != 0 ? 1 : 0) << c.Name;
  }
}

// The messages give ranges by their last byte: the block 0x7FFF0 + 0x11 bytes ends at 0x80000, and
// H's range ends at 0x7FFFF, one below the layout's end.
TEST(PrepareLayout, ARefusedImageSaysWhichCheckFailed) {
  CurrentLanguage = 1;
  struct TCase {
    uint32_t ProcessorId;
    uint32_t StartAddress;
    std::vector<TBlockSpec> Blocks;
    const char* Says;
  };
  const TCase cases[] = {
      {0x26013F37,
       0,
       {{0x7FFF0, Pattern(0x11)}},
       "Image block 0x0007FFF0-0x00080000 goes beyond the device's range 0x0000A000-0x0007FFFF "
       "(layout H, sectors 10-29)"},
      {0x00200832,
       0x7F000,
       {{-1, Pattern(16)}},
       "The image's start address 0x0007F000 lies in no sector of layout D up to sector 115"},
      {0x26013F37,
       0,
       {{-1, Filled(0xA000, 0xFF)}},
       "The image holds no data in the device's range 0x0000A000-0x0007FFFF (layout H)"},
  };
  for (const TCase& c : cases) {
    TRecordingLog log;
    // Device number 5 is passed in, and the line must carry it.
    PrepareLayout(c.ProcessorId, false, c.StartAddress, 512, MakeBlocks(c.Blocks), log, 5);
    ASSERT_EQ(log.Lines.size(), 1u) << c.Says;
    EXPECT_EQ(log.Lines[0].Kind, lkError);
    EXPECT_EQ(log.Lines[0].Device, 5);
    EXPECT_EQ(log.Lines[0].Text, c.Says);
  }
}

// E's listed range starts at sector 5, which lies at 0x08020000 and holds 128 KB. Sectors outside
// the layout, -1 and 12 (one past E's last sector, 11), give 0 for both start and size.
TEST(PrepareLayout, FirstSectorAddress) {
  TRecordingLog log;
  const TPreparedLayout p =
      PrepareLayout(0x00400419, false, 0, 512, MakeBlocks({{-1, Pattern(16)}}), log, 1);
  EXPECT_EQ(p.SectorStart(p.FirstSector), 0x08020000u);
  EXPECT_EQ(p.SectorSize(p.FirstSector), 128 * kKb);
  EXPECT_EQ(p.SectorStart(-1), 0u);
  EXPECT_EQ(p.SectorSize(12), 0u);
}

TEST(PrepareLayout, UnknownProcessorIsLogged) {
  CurrentLanguage = 1;
  // An unlisted identifier is reported as a normal line with the id in eight hex digits, and the
  // image is still placed; a listed identifier logs nothing.
  for (const uint32_t id : {0x00000419u, 0x26013F37u}) {
    TRecordingLog log;
    PrepareLayout(id, false, 0, 512, MakeBlocks({{-1, Pattern(16)}}), log, 4321);
    if (id == 0x26013F37u) {
      EXPECT_TRUE(log.Lines.empty());
    } else {
      EXPECT_EQ(log.Lines,
                (std::vector<test::TLogLine>{{lkNormal, 4321, "Unknown processor ID 00000419"}}));
    }
  }
}

TEST(PrepareLayout, BufferContents) {
  TRecordingLog log;
  // Placed in list order: the later block overwrites the earlier one; the part of the first
  // block below sector 10 (0xA000) is dropped. The buffer ends with sector 16, the last one a
  // block reaches, not with the range.
  const TPreparedLayout p = PrepareLayout(0x26013F37, false, 0, 512,
                                          MakeBlocks({{0x9000, Filled(0x2000, 0xAB)},
                                                      {0xA800, Filled(0x10, 0xCD)},
                                                      {0x10000, Filled(0x10, 0x5A)}}),
                                          log, 1);
  ASSERT_EQ(p.ErrorCode, ueNone);
  ASSERT_EQ(p.LastSector, 16);
  // The buffer spans from sector 10's start to sector 16's end: 0x18000 - 0xA000 = 0xE000 bytes.
  ASSERT_EQ(p.ImageBuffer.size(), p.Layout->Sectors[16].End() - 0xA000u);
  const std::span<const uint8_t> s10 = p.SectorData(10);
  ASSERT_EQ(s10.size(), 4 * kKb);
  EXPECT_EQ(s10.data(), p.ImageBuffer.data());
  EXPECT_EQ(s10[0], 0xAB);
  EXPECT_EQ(s10[0x7FF], 0xAB);
  EXPECT_EQ(s10[0x800], 0xCD);
  EXPECT_EQ(s10[0x80F], 0xCD);
  EXPECT_EQ(s10[0x810], 0xAB);
  EXPECT_EQ(s10[0xFFF], 0xAB);
  // Offset 0x1000 is sector 11, which no block reaches, since the first block ends at 0xB000;
  // bytes no block writes read 0xFF.
  EXPECT_EQ(p.ImageBuffer[0x1000], 0xFF);
  EXPECT_EQ(p.SectorData(16).data(), p.ImageBuffer.data() + (0x10000 - 0xA000));
  EXPECT_EQ(p.SectorData(16)[0], 0x5A);
  // SectorData is empty for every sector outside First to Last, whether inside the layout (9, 17)
  // or past its 30 sectors.
  EXPECT_TRUE(p.SectorData(9).empty());
  EXPECT_TRUE(p.SectorData(17).empty());
  EXPECT_TRUE(p.SectorData(30).empty());
  // IsSectorEmpty holds both for an all-0xFF sector inside the range and for a sector past Last.
  EXPECT_TRUE(p.IsSectorEmpty(11));
  EXPECT_TRUE(p.IsSectorEmpty(17));
  EXPECT_FALSE(p.IsSectorEmpty(10));
}

TEST(PrepareLayout, BlockLengthsAreChecked) {
  // A size that wraps past 2^32 must not slip into the range, and a size larger than the bytes
  // held copies only those bytes.
  struct TCase {
    const char* Name;
    uint32_t Size;
    int32_t Error;
  };
  const TCase cases[] = {
      {"wrapping size", 0xFFFFF000u, ueBlockDoesNotFit},
      {"size above data", 0x3000, ueNone},
  };
  for (const TCase& c : cases) {
    TBlockList blocks = MakeBlocks({{0xA000, Filled(0x10, 0x00)}});
    // Size is set after the block is made, so it can claim more bytes than the 16 the block holds.
    blocks[0]->Size = c.Size;
    TRecordingLog log;
    const TPreparedLayout p = PrepareLayout(0x26013F37, false, 0, 512, blocks, log, 1);
    // 0xA000 + 0xFFFFF000 wraps to 0x9000 in 32 bits, and that must not pass as lying inside
    // 0xA000 to 0x80000.
    EXPECT_EQ(p.ErrorCode, c.Error) << c.Name;
    if (c.Error == ueNone) {
      // By its size, the 0x3000 block would reach sector 12, but only the 16 bytes held count:
      // LastSector is 10 and byte 0x10 stays 0xFF.
      EXPECT_EQ(p.LastSector, 10) << c.Name;
      EXPECT_EQ(p.ImageBuffer[0x0F], 0x00) << c.Name;
      EXPECT_EQ(p.ImageBuffer[0x10], 0xFF) << c.Name;
    }
  }
}

// --- erase and write codes ----------------------------------------------------------------------

TEST(EraseWriteCodes, ProcessorList) {
  // These identifiers take the alternative codes. Note that 0x00000419 and 0x00000463 are here,
  // while 0x00400419 and 0x00400463 are in the other list.
  const uint32_t alt[] = {0x00000419, 0x00000463, 0x0000BC88, 0x00200832, 0x10040204,
                          0x25011723, 0x25013F37, 0x25113737, 0x26012837, 0x26013733,
                          0x26013F33, 0x26013F37, 0x26113F37, 0x27193F47, 0x400FE000,
                          0x47193F47, 0x481D3F47, 0x70083341, 0x70083344, 0x70083350};
  for (const uint32_t id : alt) EXPECT_TRUE(TakesAltCodes(id)) << std::hex << id;
  // Identifiers that have a layout but do not take the alternative codes.
  const uint32_t layoutOnly[] = {0x0000BC40, 0x0001BC40, 0x00100435, 0x7003024C,
                                 0x00400419, 0x00400463, 0x70083342};
  for (const uint32_t id : layoutOnly) EXPECT_FALSE(TakesAltCodes(id)) << std::hex << id;
}

// An identifier from the alternative list gets 6 and 7 whatever the family and version. In these
// rows, any other identifier, listed or not, gets 6 and 7 only with family exactly VLKS and
// bootloader 104 or more. PLMX, WNRT, lowercase vlks and VLKS 103 get 1 and 2.
TEST(EraseWriteCodes, Choice) {
  struct TCase {
    uint32_t ProcessorId;
    const char* Family;
    uint16_t Bootloader;
    uint16_t Erase;
    uint16_t Write;
  };
  const TCase cases[] = {
      {0x00000419, "PLMX", 0, 6, 7},   {0x26013F37, "", 0, 6, 7},
      {0x00400419, "PLMX", 104, 1, 2}, {0x00400419, "VLKS", 103, 1, 2},
      {0x00400419, "VLKS", 104, 6, 7}, {0x00400419, "VLKS", 900, 6, 7},
      {0x00400419, "vlks", 104, 1, 2}, {0x12345678, "VLKS", 104, 6, 7},
      {0x12345678, "WNRT", 200, 1, 2},
  };
  for (const TCase& c : cases) {
    const TEraseWriteCodes codes = EraseWriteCodes(c.ProcessorId, c.Family, c.Bootloader);
    EXPECT_EQ(codes.Erase, c.Erase) << std::hex << c.ProcessorId << c.Family << c.Bootloader;
    EXPECT_EQ(codes.Write, c.Write) << std::hex << c.ProcessorId << c.Family << c.Bootloader;
  }
}

}  // namespace
}  // namespace vlfw
