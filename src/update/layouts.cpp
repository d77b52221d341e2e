/*
 * Maps a processor identifier to a flash layout and an inclusive sector range, then lays a
 * firmware image's blocks over that range as one byte buffer for the writer. ChooseLayout looks
 * the identifier up in the processor table and resolves the layout letter. PrepareLayout then
 * places each block, sizes the buffer to the last sector holding data, trims trailing all-0xFF
 * sectors and counts write parts. TPreparedLayout's accessors read addresses and bytes back, with
 * buffer byte 0 at FirstSector's start. The layouts are built once in a function-local static, so
 * pointers to them stay valid.
 */
#include "update/layouts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "log/log.h"
#include "protocol/frame.h"

namespace vlfw {
namespace {

constexpr uint32_t kKb = 1024;

// `Count` sectors of `Size` bytes from `Start`.
struct TSectorRun {
  uint32_t Count;
  uint32_t Start;
  uint32_t Size;
};

// Sector starts come only from each run's Start, so runs must follow on from one another in rising
// order, as SectorHolding expects. In B the 24 sectors of 4 KiB end at 0x18000, which is where the
// 32 KiB sector starts.
TSectorLayout MakeLayout(char name, std::initializer_list<TSectorRun> runs) {
  TSectorLayout layout{name, {}};
  for (const TSectorRun& run : runs) {
    for (uint32_t i = 0; i < run.Count; ++i)
      layout.Sectors.push_back({run.Start + i * run.Size, run.Size});
  }
  return layout;
}

// The flash layouts. Sector indexes and addresses go on the wire as they are.
const std::array<TSectorLayout, 11>& Layouts() {
  static const std::array<TSectorLayout, 11> layouts = {
      MakeLayout('A', {{16, 0x00000000, 4 * kKb}}),
      MakeLayout('B', {{24, 0x00000000, 4 * kKb}, {1, 0x00018000, 32 * kKb}}),
      MakeLayout('C', {{128, 0x08000000, 2 * kKb}}),
      MakeLayout('D', {{128, 0x00000000, 4 * kKb}}),
      MakeLayout(
          'E', {{4, 0x08000000, 16 * kKb}, {1, 0x08010000, 64 * kKb}, {7, 0x08020000, 128 * kKb}}),
      MakeLayout('F', {{64, 0x00000000, 4 * kKb}}),
      MakeLayout('G', {{16, 0x00000000, 4 * kKb}, {6, 0x00010000, 32 * kKb}}),
      MakeLayout('H', {{16, 0x00000000, 4 * kKb}, {14, 0x00010000, 32 * kKb}}),
      MakeLayout('J', {{256, 0x00004400, 512}}),
      MakeLayout('K', {{16, 0x08000000, 64 * kKb}}),
      MakeLayout('M',
                 {{8, 0x00000000, 4 * kKb}, {14, 0x00008000, 32 * kKb}, {6, 0x00078000, 4 * kKb}}),
  };
  return layouts;
}

// First sector taken from the image's start address instead of a fixed index.
constexpr int32_t kSectorOfStartAddress = -2;

// Sector indexes are inclusive; FirstSector may be kSectorOfStartAddress.
struct TProcessorRow {
  uint32_t ProcessorId;
  char Layout;
  int32_t FirstSector;
  int32_t LastSector;
};

// Processor identifiers and the sectors an image may occupy. The first sectors of each layout
// hold the bootloader and are left alone.
// clang-format off
constexpr TProcessorRow kProcessors[] = {
    {0x0000BC40, 'A', 4, 15},
    {0x0001BC40, 'A', 4, 15},
    {0x0000BC88, 'B', 4, 24},
    {0x00100435, 'C', 16, 127},
    {0x7003024C, 'C', 16, 127},
    {0x00200832, 'D', kSectorOfStartAddress, 115},
    {0x00400419, 'E', 5, 11},
    {0x00400463, 'E', 5, 11},
    {0x10040204, 'F', 4, 63},
    {0x25011723, 'G', 10, 21},
    {0x26013733, 'G', 10, 21},
    {0x26013F33, 'G', 10, 21},
    {0x25013F37, 'H', 10, 29},
    {0x25113737, 'H', 10, 29},
    {0x26012837, 'H', 10, 29},
    {0x26013F37, 'H', 10, 29},
    {0x26113F37, 'H', 10, 29},
    {0x27193F47, 'H', 10, 29},
    {0x47193F47, 'H', 10, 29},
    {0x481D3F47, 'H', 10, 29},
    {0x400FE000, 'J', 0, 255},
    {0x70083341, 'K', 2, 15},
    {0x70083342, 'K', 2, 15},
    {0x70083344, 'K', 2, 15},
    {0x70083350, 'K', 2, 15},
};
// clang-format on

// Rows for identifiers that are not listed.
constexpr TProcessorRow kUnlistedVlbt = {0, 'D', kSectorOfStartAddress, 115};
// M has 28 sectors (8 + 14 + 6), so 4..27 runs to its last.
constexpr TProcessorRow kUnlisted = {0, 'M', 4, 27};

// Processors whose bootloaders take erase and write codes 6 and 7. Kept apart from the layout
// table on purpose: the two lists differ.
constexpr uint32_t kAltCodeProcessors[] = {
    0x00000419, 0x00000463, 0x0000BC88, 0x00200832, 0x10040204, 0x25011723, 0x25013F37,
    0x25113737, 0x26012837, 0x26013733, 0x26013F33, 0x26013F37, 0x26113F37, 0x27193F47,
    0x400FE000, 0x47193F47, 0x481D3F47, 0x70083341, 0x70083344, 0x70083350,
};

constexpr uint16_t kVlksAltCodesFrom = 104;  // bootloader 1.04

const TProcessorRow* FindProcessor(uint32_t processorId) {
  const auto* row =
      std::find_if(std::begin(kProcessors), std::end(kProcessors),
                   [&](const TProcessorRow& r) { return r.ProcessorId == processorId; });
  return row != std::end(kProcessors) ? row : nullptr;
}

}  // namespace

// Nullptr for a letter with no layout, such as 'I' or 'L'.
const TSectorLayout* FindLayout(char name) {
  for (const TSectorLayout& layout : Layouts()) {
    if (layout.Name == name) return &layout;
  }
  return nullptr;
}

// Gives the sector before the first one whose start exceeds address, so any address below sector 1
// gives 0. In D, 0x5000 stops at sector 6 (start 0x6000) and gives 5. An address in or past the
// last sector, or any address in a one-sector layout, gives -1, which PrepareLayout rejects.
int32_t SectorHolding(const TSectorLayout& layout, uint32_t address) {
  for (int32_t i = 1; i < layout.Count(); ++i) {
    if (layout.Sectors[i].Start > address) return i - 1;
  }
  return -1;
}

// A listed row wins regardless of isVlbt. Without a layout for the letter, both sectors stay -1.
TLayoutChoice ChooseLayout(uint32_t processorId, bool isVlbt, uint32_t startAddress) {
  const TProcessorRow* listed = FindProcessor(processorId);
  const TProcessorRow& row = listed ? *listed : isVlbt ? kUnlistedVlbt : kUnlisted;
  TLayoutChoice choice;
  choice.Listed = listed != nullptr;
  choice.Layout = FindLayout(row.Layout);
  if (choice.Layout == nullptr) return choice;
  choice.FirstSector = row.FirstSector == kSectorOfStartAddress
                           ? SectorHolding(*choice.Layout, startAddress)
                           : row.FirstSector;
  choice.LastSector = row.LastSector;
  return choice;
}

uint32_t TPreparedLayout::SectorStart(int32_t sector) const {
  return Layout && Layout->Has(sector) ? Layout->Sectors[sector].Start : 0;
}

uint32_t TPreparedLayout::SectorSize(int32_t sector) const {
  return Layout && Layout->Has(sector) ? Layout->Sectors[sector].Size : 0;
}

// The empty-buffer test comes before the FirstSector lookup, so a result without a buffer never
// indexes Sectors with -1. A sector reaching past the buffer's end gives an empty span, never a
// short one.
std::span<const uint8_t> TPreparedLayout::SectorData(int32_t sector) const {
  if (!Layout || !Layout->Has(sector) || sector < FirstSector || ImageBuffer.empty()) return {};
  const TSector& s = Layout->Sectors[sector];
  const uint64_t bufferStart = Layout->Sectors[FirstSector].Start;
  const uint64_t offset = s.Start - bufferStart;
  if (s.Start < bufferStart || offset + s.Size > ImageBuffer.size()) return {};
  return {ImageBuffer.data() + offset, s.Size};
}

// all_of is true on an empty span, so sectors outside the buffer count as empty; the trim in
// PrepareLayout relies on this.
bool TPreparedLayout::IsSectorEmpty(int32_t sector) const {
  const std::span<const uint8_t> data = SectorData(sector);
  return std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xFF; });
}

TPreparedLayout PrepareLayout(uint32_t processorId, bool isVlbt, uint32_t startAddress,
                              uint32_t partSize, const TBlockList& blocks, ILog& log,
                              int32_t device) {
  TPreparedLayout result;
  const TLayoutChoice choice = ChooseLayout(processorId, isVlbt, startAddress);
  if (!choice.Listed) log.LogDevice(lkNormal, device, MsgF(msUnknownProcessorId, processorId));
  result.Layout = choice.Layout;
  result.FirstSector = choice.FirstSector;
  result.LastSector = choice.LastSector;

  const TSectorLayout* layout = choice.Layout;
  // Among other cases, this catches a D start address in the last sector (first sector -1). No
  // error line is logged when there is no layout or no part size, though ueNoLayout is still
  // returned.
  if (layout == nullptr || partSize == 0 || !layout->Has(choice.FirstSector) ||
      !layout->Has(choice.LastSector) || choice.FirstSector > choice.LastSector) {
    if (layout != nullptr && partSize != 0) {
      log.LogDevice(lkError, device,
                    MsgF(msStartOutsideLayout, startAddress, layout->Name, choice.LastSector));
    }
    result.ErrorCode = ueNoLayout;
    return result;
  }

  const uint64_t rangeStart = layout->Sectors[choice.FirstSector].Start;
  const uint64_t rangeEnd = layout->Sectors[choice.LastSector].End();

  // Where each block's bytes go in the range; computed wide so that a block near the top of the
  // address space cannot wrap into it. Nothing below the range is written.
  struct TPlaced {
    const TFirmwareBlock* Block;
    uint64_t Placement, From, To;
  };
  std::vector<TPlaced> placed;
  uint64_t dataEnd = rangeStart;
  for (const auto& block : blocks) {
    if (!block) continue;
    const uint64_t placement = block->Address < 0 ? rangeStart : uint64_t{uint32_t(block->Address)};
    // Tested against the declared Size, even when Data holds fewer bytes.
    if (placement + block->Size > rangeEnd) {
      log.LogDevice(lkError, device,
                    MsgF(msBlockBeyondRange, placement, placement + block->Size - 1, rangeStart,
                         rangeEnd - 1, layout->Name, choice.FirstSector, choice.LastSector));
      result.ErrorCode = ueBlockDoesNotFit;
      return result;
    }
    // Example in H, with range sectors 10..29 starting at 0xA000: a block of 0x4000 bytes at
    // 0x8000 gives from 0xA000 and to 0xC000, so its last 0x2000 bytes go to buffer offset 0. A
    // block lying wholly below the range, or holding no bytes, is skipped.
    const uint64_t held = std::min<uint64_t>(block->Size, block->Data.size());
    const uint64_t from = std::max(placement, rangeStart);
    const uint64_t to = placement + held;
    if (from >= to) continue;
    placed.push_back({block.get(), placement, from, to});
    dataEnd = std::max(dataEnd, to);
  }
  // The buffer ends with the last sector that holds image bytes: the sectors above it are empty
  // and dropped below, and an image much smaller than its range costs only its own sectors.
  int32_t bufferLast = choice.FirstSector;
  // In the example, dataEnd 0xC000 passes sector 11 (start 0xB000) and stops at sector 12 (start
  // 0xC000), so the buffer spans 0x2000 bytes.
  while (bufferLast < choice.LastSector && layout->Sectors[bufferLast + 1].Start < dataEnd) {
    ++bufferLast;
  }
  // With nothing placed, the buffer stays empty, every sector reads as empty, and the trim below
  // ends in ueImageEmpty.
  if (dataEnd > rangeStart) {
    result.ImageBuffer.assign(layout->Sectors[bufferLast].End() - rangeStart, 0xFF);
  }
  // In list order: a later block overwrites an earlier one.
  for (const TPlaced& b : placed) {
    std::memcpy(result.ImageBuffer.data() + (b.From - rangeStart),
                b.Block->Data.data() + (b.From - b.Placement), b.To - b.From);
  }

  // Also drops sectors inside the buffer whose bytes are all 0xFF.
  while (result.LastSector >= result.FirstSector && result.IsSectorEmpty(result.LastSector)) {
    --result.LastSector;
  }
  if (result.LastSector < result.FirstSector) {
    log.LogDevice(lkError, device, MsgF(msNoDataInRange, rangeStart, rangeEnd - 1, layout->Name));
    result.ErrorCode = ueImageEmpty;
    return result;
  }
  // Counted from rangeStart, so empty sectors within the range are included; the writer adds their
  // parts as it skips them. In the example, 0x2000 / 512 gives 16.
  result.TotalParts =
      static_cast<uint32_t>((layout->Sectors[result.LastSector].End() - rangeStart) / partSize);
  return result;
}

bool TakesAltCodes(uint32_t processorId) {
  return std::find(std::begin(kAltCodeProcessors), std::end(kAltCodeProcessors), processorId) !=
         std::end(kAltCodeProcessors);
}

TEraseWriteCodes EraseWriteCodes(uint32_t processorId, std::string_view imageFamily,
                                 uint16_t bootloaderVersion) {
  const bool alt = TakesAltCodes(processorId) ||
                   (imageFamily == "VLKS" && bootloaderVersion >= kVlksAltCodesFrom);
  return alt ? TEraseWriteCodes{cmdEraseSectorAlt, cmdWritePartAlt}
             : TEraseWriteCodes{cmdEraseSector, cmdWritePart};
}

}  // namespace vlfw
