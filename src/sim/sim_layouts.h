#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace vlfw::sim {

// The device's own view of its flash. Kept apart from the loader's tables on purpose: the
// virtual tracker is the reference the loader is tested against, so it must not share them.
struct TSimSector {
  uint32_t Start;
  uint32_t Size;
  uint32_t End() const { return Start + Size; }
};

struct TSimLayout {
  char Name;
  std::vector<TSimSector> Sectors;
  uint32_t Base() const { return Sectors.front().Start; }
  uint32_t End() const { return Sectors.back().End(); }
  uint32_t Bytes() const { return End() - Base(); }
  // Index of the sector holding `address`, -1 when none does.
  int SectorAt(uint32_t address) const;
};

// A layout and the sectors the bootloader lets the loader erase and write.
struct TSimLayoutChoice {
  const TSimLayout* Layout;
  int FirstSector;
  int LastSector;
};

// nullptr for an unknown name.
const TSimLayout* FindSimLayout(char name);
// By processor identifier; identifiers the bootloader does not list get layout M, 4 to 27.
TSimLayoutChoice ChooseSimLayout(uint32_t processorId);
// True when the processor takes erase/write codes 6 and 7 by default.
bool TakesAltCodes(uint32_t processorId);

}  // namespace vlfw::sim
