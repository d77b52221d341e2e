#include "sim/rig_layout.h"

#include <algorithm>

#include "firmware/version.h"

namespace vlfw::sim {

TSimLayoutChoice ResolveLayout(const TSimDevice& device) {
  TSimLayoutChoice choice = ChooseSimLayout(device.ProcessorId);
  if (const TSimLayout* layout = device.Layout ? FindSimLayout(*device.Layout) : nullptr) {
    choice = {layout, 0, static_cast<int>(layout->Sectors.size()) - 1};
  }
  const int top = static_cast<int>(choice.Layout->Sectors.size()) - 1;
  if (device.FirstSector) choice.FirstSector = *device.FirstSector;
  if (device.LastSector) choice.LastSector = *device.LastSector;
  // Out-of-layout overrides are refused by ParseRig; a rig built in code is clamped.
  choice.FirstSector = std::clamp(choice.FirstSector, 0, top);
  choice.LastSector = std::clamp(choice.LastSector, 0, top);
  return choice;
}

bool UsesAltCodes(const TSimDevice& device) {
  if (device.EraseCode != 0) return device.EraseCode == 6;
  if (TakesAltCodes(device.ProcessorId)) return true;
  // Bootloaders of the VLKS line from 1.04 on take 6/7 on every processor.
  TFirmwareVersion firmware;
  TFirmwareVersion bootloader;
  firmware.Parse(device.Firmware);
  bootloader.Parse(device.Bootloader);
  return (firmware.Family == "VLKS" || firmware.Family == "PLMX") && bootloader.Version >= 104;
}

}  // namespace vlfw::sim
