/*
 * Parses firmware version strings into TFirmwareVersion and renders its version and build date
 * back as text. Parse fills Family, Version and Suffix; VersionText and DateText read them, with
 * special texts for the "unk" family, a zero version and a zero date.
 */
#include "firmware/version.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "firmware/date.h"
#include "firmware/scan.h"
#include "lang/language.h"

namespace vlfw {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Drops blanks and control characters (every byte up to 0x20) from both ends.
std::string TrimControls(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

}  // namespace

bool TFirmwareVersion::Parse(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text == "Unknown") {
    Family = "unk";
    Version = 1;
    return true;
  }
  const size_t dash = text.find('-');
  // Family is assigned before the emptiness test, so a failed parse can leave it overwritten; with
  // no dash it becomes empty and Parse returns false.
  Family = dash == std::string_view::npos ? std::string() : std::string(text.substr(0, dash));
  std::string_view rest = dash == std::string_view::npos ? text : text.substr(dash + 1);
  if (Family.empty()) return false;

  int32_t numbers[2] = {};
  if (ScanIntegers(rest, "%d.%d", numbers) != 2) return false;
  // E.g. "AB-2.05 rc" scans 2 and 5 into 205 and leaves Suffix "rc"; the sum is computed in 32
  // bits and cut to 16.
  Version = static_cast<uint16_t>(static_cast<uint32_t>(numbers[0]) * 100u +
                                  static_cast<uint32_t>(numbers[1]));

  size_t skip = 0;
  while (skip < rest.size() && (IsDigit(rest[skip]) || rest[skip] == '.')) ++skip;
  Suffix = TrimControls(rest.substr(skip));
  return true;
}

std::string TFirmwareVersion::VersionText() const {
  if (Family == "unk") return "Empty";
  if (Version == 0) return "?????";
  return fmt::format("{}-{}.{:02}{}", Family, Version / 100, Version % 100, Suffix);
}

std::string TFirmwareVersion::DateText() const {
  // Any value whose whole-day part is zero, including fractions of the first day, counts as no
  // date.
  if (std::trunc(BuildDate) == 0) return Msg(msVersionUnknown);
  const TDateTimeParts p = DecodeDateTime(BuildDate);
  return fmt::format("{:02}-{:02}-{:04} {:02}:{:02}:{:02}", p.Day, p.Month, p.Year, p.Hour,
                     p.Minute, p.Second);
}

}  // namespace vlfw
