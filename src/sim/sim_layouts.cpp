/*
 * Holds the virtual device's fixed flash layouts and maps a processor identifier to a layout plus
 * the sector range its bootloader allows. Each layout is a named list of contiguous sectors, and
 * all of them are built once on first use. ChooseSimLayout looks the identifier up in kIdRows and
 * falls back to layout M with sectors 4 to 27. The pointer it returns comes from FindSimLayout and
 * points into the static table, which is never changed after it is built. TakesAltCodes is a
 * separate membership test on its own list.
 */
#include "sim/sim_layouts.h"

#include <array>

namespace vlfw::sim {
namespace {

constexpr uint32_t kKiB = 1024;

// Appends `count` sectors of `size` bytes from `start`.
void Run(std::vector<TSimSector>& sectors, uint32_t count, uint32_t size, uint32_t start) {
  // Sector i starts at start + i * size. For example, 4 sectors of 16 KiB from 0x08000000 start at
  // 0x08000000, 0x08004000, 0x08008000 and 0x0800C000.
  for (uint32_t i = 0; i < count; ++i) sectors.push_back({start + i * size, size});
}

std::vector<TSimLayout> MakeLayouts() {
  std::vector<TSimLayout> all;
  // The returned reference points into `all`, so each layout must be filled before the next add: a
  // later push_back may reallocate and invalidate it.
  auto add = [&all](char name) -> std::vector<TSimSector>& {
    all.push_back({name, {}});
    return all.back().Sectors;
  };
  Run(add('A'), 16, 4 * kKiB, 0);
  {
    auto& s = add('B');
    Run(s, 24, 4 * kKiB, 0);
    // The 24 sectors of 4 KiB end at 0x18000, so the 32 KiB sector follows with no gap and layout
    // B spans 0x20000 bytes.
    Run(s, 1, 32 * kKiB, 0x18000);
  }
  Run(add('C'), 128, 2 * kKiB, 0x08000000);
  Run(add('D'), 128, 4 * kKiB, 0);
  {
    auto& s = add('E');
    Run(s, 4, 16 * kKiB, 0x08000000);
    Run(s, 1, 64 * kKiB, 0x08010000);
    // 4 x 16 KiB end at 0x08010000 and the 64 KiB sector ends at 0x08020000. The 7 x 128 KiB then
    // run to 0x08100000, giving 12 sectors, indices 0 to 11.
    Run(s, 7, 128 * kKiB, 0x08020000);
  }
  Run(add('F'), 64, 4 * kKiB, 0);
  {
    auto& s = add('G');
    Run(s, 16, 4 * kKiB, 0);
    Run(s, 6, 32 * kKiB, 0x10000);
  }
  {
    auto& s = add('H');
    Run(s, 16, 4 * kKiB, 0);
    Run(s, 14, 32 * kKiB, 0x10000);
  }
  // 256 sectors of 512 bytes from 0x4400, indices 0 to 255.
  Run(add('J'), 256, 512, 0x4400);
  Run(add('K'), 16, 64 * kKiB, 0x08000000);
  {
    auto& s = add('M');
    Run(s, 8, 4 * kKiB, 0);
    // 8 x 4 KiB end at 0x8000 and 14 x 32 KiB end at 0x78000, so the last 6 x 4 KiB reach 0x7E000.
    // That makes 28 sectors, which the default range 4 to 27 covers except the first four.
    Run(s, 14, 32 * kKiB, 0x8000);
    Run(s, 6, 4 * kKiB, 0x78000);
  }
  return all;
}

const std::vector<TSimLayout>& Layouts() {
  // A function-local static is built once, even when several threads call it first.
  static const std::vector<TSimLayout> layouts = MakeLayouts();
  return layouts;
}

// First and Last are inclusive sector indices into the named layout.
struct TIdRow {
  uint32_t Id;
  char Layout;
  int First;
  int Last;
};

// Layout D starts wherever the image does, so its bootloader allows every sector up to 115.
constexpr std::array<TIdRow, 25> kIdRows{{
    {0x0000BC40, 'A', 4, 15},   {0x0001BC40, 'A', 4, 15},   {0x0000BC88, 'B', 4, 24},
    {0x00100435, 'C', 16, 127}, {0x7003024C, 'C', 16, 127}, {0x00200832, 'D', 0, 115},
    {0x00400419, 'E', 5, 11},   {0x00400463, 'E', 5, 11},   {0x10040204, 'F', 4, 63},
    {0x25011723, 'G', 10, 21},  {0x26013733, 'G', 10, 21},  {0x26013F33, 'G', 10, 21},
    {0x25013F37, 'H', 10, 29},  {0x25113737, 'H', 10, 29},  {0x26012837, 'H', 10, 29},
    {0x26013F37, 'H', 10, 29},  {0x26113F37, 'H', 10, 29},  {0x27193F47, 'H', 10, 29},
    {0x47193F47, 'H', 10, 29},  {0x481D3F47, 'H', 10, 29},  {0x400FE000, 'J', 0, 255},
    {0x70083341, 'K', 2, 15},   {0x70083342, 'K', 2, 15},   {0x70083344, 'K', 2, 15},
    {0x70083350, 'K', 2, 15},
}};

constexpr std::array<uint32_t, 20> kAltCodeIds{
    0x00000419, 0x00000463, 0x0000BC88, 0x00200832, 0x10040204, 0x25011723, 0x25013F37,
    0x25113737, 0x26012837, 0x26013733, 0x26013F33, 0x26013F37, 0x26113F37, 0x27193F47,
    0x400FE000, 0x47193F47, 0x481D3F47, 0x70083341, 0x70083344, 0x70083350,
};

}  // namespace

int TSimLayout::SectorAt(uint32_t address) const {
  for (size_t i = 0; i < Sectors.size(); ++i) {
    // Sectors are half-open ranges, so an address equal to a sector's End belongs to the next
    // sector. An address in no sector gives -1.
    if (address >= Sectors[i].Start && address < Sectors[i].End()) return static_cast<int>(i);
  }
  return -1;
}

const TSimLayout* FindSimLayout(char name) {
  for (const auto& layout : Layouts()) {
    if (layout.Name == name) return &layout;
  }
  return nullptr;
}

TSimLayoutChoice ChooseSimLayout(uint32_t processorId) {
  for (const auto& row : kIdRows) {
    // The first row with the identifier wins.
    if (row.Id == processorId) return {FindSimLayout(row.Layout), row.First, row.Last};
  }
  // Fallback for any identifier not in kIdRows.
  return {FindSimLayout('M'), 4, 27};
}

bool TakesAltCodes(uint32_t processorId) {
  for (uint32_t id : kAltCodeIds) {
    if (id == processorId) return true;
  }
  return false;
}

}  // namespace vlfw::sim
