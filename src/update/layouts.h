#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "firmware/image.h"
#include "update/update_error.h"

namespace vlfw {

class ILog;

// One flash sector: its index goes on the wire as `sector`, its start as `address`.
struct TSector {
  uint32_t Start = 0;
  uint32_t Size = 0;
  uint64_t End() const { return uint64_t{Start} + Size; }
};

// A processor's flash geometry, by sector index.
struct TSectorLayout {
  char Name = 0;  // 'A' .. 'M'
  std::vector<TSector> Sectors;

  int32_t Count() const { return static_cast<int32_t>(Sectors.size()); }
  bool Has(int32_t index) const { return index >= 0 && index < Count(); }
};

// The layout named `name`, or nullptr.
const TSectorLayout* FindLayout(char name);

// How a processor's range is chosen.
struct TLayoutChoice {
  const TSectorLayout* Layout = nullptr;
  int32_t FirstSector = -1;  // -1: none
  int32_t LastSector = -1;
  bool Listed = false;  // false: the identifier is not in the table (message 56)
};

// Layout and range for a processor; unlisted identifiers take D with a VLBT image, else M. For D
// the first sector is the one holding `startAddress`.
TLayoutChoice ChooseLayout(uint32_t processorId, bool isVlbt, uint32_t startAddress);

// The sector of `layout` holding `address` (searched from sector 1 as the device expects), or -1.
int32_t SectorHolding(const TSectorLayout& layout, uint32_t address);

// The image laid out over a device's range.
struct TPreparedLayout {
  const TSectorLayout* Layout = nullptr;
  int32_t FirstSector = -1;
  int32_t LastSector = -1;  // after trailing empty sectors are dropped
  // Bytes from the start of FirstSector to the end of the last sector a block reaches; 0xFF
  // where no block lies.
  std::vector<uint8_t> ImageBuffer;
  uint32_t TotalParts = 0;
  TUpdateError ErrorCode = ueNone;  // or ueNoLayout, ueBlockDoesNotFit, ueImageEmpty

  uint32_t SectorStart(int32_t sector) const;  // 0 outside the layout
  uint32_t SectorSize(int32_t sector) const;   // 0 outside the layout
  // The sector's bytes in ImageBuffer; empty outside the buffer.
  std::span<const uint8_t> SectorData(int32_t sector) const;
  // Every 32-bit word of the sector's bytes is 0xFFFFFFFF. True outside the buffer too.
  bool IsSectorEmpty(int32_t sector) const;
};

// Chooses the layout and range, builds the image buffer from `blocks`, drops trailing empty
// sectors and counts the parts of `partSize` bytes. Logs message 56 (normal line for `device`)
// for an unlisted processor identifier, and an error line saying why the image does not go on
// the device when it does not (start outside the layout, a block beyond the range, no data).
TPreparedLayout PrepareLayout(uint32_t processorId, bool isVlbt, uint32_t startAddress,
                              uint32_t partSize, const TBlockList& blocks, ILog& log,
                              int32_t device);

// Erase and write command codes: 6/7 or 1/2.
struct TEraseWriteCodes {
  uint16_t Erase = 1;
  uint16_t Write = 2;
};

// Whether the processor is in the 6/7 list (independent of the layout table).
bool TakesAltCodes(uint32_t processorId);

// 6/7 for a listed processor, or for a VLKS image on a bootloader of 1.04 or later; else 1/2.
TEraseWriteCodes EraseWriteCodes(uint32_t processorId, std::string_view imageFamily,
                                 uint16_t bootloaderVersion);

}  // namespace vlfw
