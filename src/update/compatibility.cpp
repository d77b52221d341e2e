#include "update/compatibility.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "log/log.h"
#include "protocol/commands.h"

namespace vlfw {
namespace {

using namespace std::string_view_literals;

// Version line split of VLKS/PLMX: bootloaders from 1.04 take images from 9.00 on, older
// bootloaders only images below 9.00.
constexpr std::string_view kVersionLineFamilies[] = {"VLKS"sv, "PLMX"sv};
constexpr uint16_t kNewLineBootloader = 104;
constexpr uint16_t kNewLineImage = 900;

// Family rows: the device's firmware family (nullopt: any), what the image's family must be, and
// the lowest image version.
enum TImageRule : int { irNamed, irSameAsDevice, irAny };

struct TFamilyRow {
  std::optional<std::string_view> Device;
  TImageRule Rule;
  std::string_view Image;  // for irNamed
  uint16_t MinImageVersion;
};

const TFamilyRow kFamilyRows[] = {
    {std::nullopt, irSameAsDevice, {}, 0},
    {"VLKS", irNamed, "PLMX", 0},
    {"PLMX", irNamed, "VLKS", 0},
    {"", irAny, {}, 0},     // no firmware version known
    {"unk", irAny, {}, 0},  // the device reported "Unknown"
    {"WNRT", irNamed, "VLWF", 304},
};

// Bootloaders that give their own verdict on the image (command 14).
constexpr std::string_view kVerdictBootloaders[] = {"BSQA", "BSQ4", "BSR4", "BLR4",
                                                    "BNQL", "BTQS", "BTQL"};
constexpr std::string_view kVlbt = "VLBT";

// Bootloader that also checks the SD card (command 15), unless the image starts at 4096.
constexpr std::string_view kSdBootloader = "BNQL";
constexpr uint32_t kNoSdCheckStart = 4096;

template <size_t N>
bool Contains(const std::string_view (&list)[N], std::string_view value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

bool PassesVersionLine(const TDevEntry& device, const TFirmwareVersion& image) {
  if (!Contains(kVersionLineFamilies, device.FirmwareVersion.Family)) return true;
  const bool newBootloader = device.BootloaderVersion.Version >= kNewLineBootloader;
  const bool newImage = image.Version >= kNewLineImage;
  return newBootloader == newImage;
}

bool RowHolds(const TFamilyRow& row, const TDevEntry& device, const TFirmwareVersion& image) {
  const std::string_view deviceFamily = device.FirmwareVersion.Family;
  if (row.Device && *row.Device != deviceFamily) return false;
  switch (row.Rule) {
    case irNamed:
      if (image.Family != row.Image) return false;
      break;
    case irSameAsDevice:
      if (image.Family != deviceFamily) return false;
      break;
    case irAny:
      break;
  }
  return image.Version >= row.MinImageVersion;
}

bool PassesFamilyMatch(const TDevEntry& device, const TFirmwareVersion& image) {
  return std::any_of(std::begin(kFamilyRows), std::end(kFamilyRows),
                     [&](const TFamilyRow& row) { return RowHolds(row, device, image); });
}

// The device's verdict; `refusalMessage` is logged for `refusalCode`.
bool AcceptsVerdict(const TVerdict& verdict, uint16_t refusalCode, TMessage refusalMessage,
                    const TDevEntry& device, ILog& log) {
  if (verdict.Status == vsNoReply) {
    log.LogDevice(lkError, device.SerialNumber, Msg(msNoCompatibilityReply));
  } else if (verdict.Status == vsAnswered && verdict.Code == refusalCode) {
    log.LogDevice(lkError, device.SerialNumber, Msg(refusalMessage));
  }
  return verdict.Compatible();
}

}  // namespace

bool IsImageCompatible(const TDevEntry& device, const TFirmwareVersion& image, bool skipCheck,
                       IChannel& channel, ILog& log) {
  if (skipCheck) return true;
  if (!PassesVersionLine(device, image) || !PassesFamilyMatch(device, image)) return false;

  const std::string_view bootloader = device.BootloaderVersion.Family;
  if (Contains(kVerdictBootloaders, bootloader) || device.FirmwareVersion.Family == kVlbt ||
      image.Family == kVlbt) {
    const TVerdict verdict = CheckCompatibility(channel, image.VersionText());
    if (!AcceptsVerdict(verdict, rcTooOld, msImageTooOld, device, log)) return false;
  }
  if (bootloader == kSdBootloader && image.StartAddress != kNoSdCheckStart) {
    const TVerdict verdict = CheckSdCompatibility(channel, image.SdId, device.IsVlbt);
    if (!AcceptsVerdict(verdict, rcSdIncompatible, msImageSdNotCompatible, device, log))
      return false;
  }
  return true;
}

}  // namespace vlfw
