#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vlfw {

// One piece of firmware: family code, version number (major * 100 + minor), suffix, and for an
// image its build date and the header-only attributes. Texts are 8-bit, kept byte for byte.
struct TFirmwareVersion {
  std::string Family;
  std::string Suffix;
  double BuildDate = 0;  // days since 30 December 1899; fraction = time of day
  uint16_t Version = 0;
  uint32_t StartAddress = 0;
  uint32_t SdId = 0xFFFFFFFF;
  bool IsVlbt = false;

  // Reads "FAMILY-major.minor[suffix]" (up to the first NUL) or the marker "Unknown".
  bool Parse(std::string_view text);
  // "Empty", "?????", or "%s-%d.%02d%s".
  std::string VersionText() const;
  // "DD-MM-YYYY HH:NN:SS", or message 49 in the current language.
  std::string DateText() const;
};

}  // namespace vlfw
