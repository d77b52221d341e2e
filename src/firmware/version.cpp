#include "firmware/version.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "firmware/date.h"
#include "lang/language.h"

namespace vlfw {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads one "%d" the way scanf does: leading white space, an optional sign, at least one digit.
// Values beyond the 32-bit range saturate.
bool ScanInt(std::string_view text, size_t& pos, int32_t& value) {
  size_t p = pos;
  while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r'))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p >= text.size() || !IsDigit(text[p])) return false;
  int64_t magnitude = 0;
  while (p < text.size() && IsDigit(text[p])) {
    magnitude = std::min<int64_t>(magnitude * 10 + (text[p++] - '0'), int64_t{1} << 32);
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  value = static_cast<int32_t>(std::clamp<int64_t>(signedValue, INT32_MIN, INT32_MAX));
  pos = p;
  return true;
}

// Delphi-style Trim: drops characters up to and including the blank from both ends.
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
  Family = dash == std::string_view::npos ? std::string() : std::string(text.substr(0, dash));
  std::string_view rest = dash == std::string_view::npos ? text : text.substr(dash + 1);
  if (Family.empty()) return false;

  size_t pos = 0;
  int32_t major = 0;
  int32_t minor = 0;
  if (!ScanInt(rest, pos, major) || pos >= rest.size() || rest[pos] != '.') return false;
  ++pos;
  if (!ScanInt(rest, pos, minor)) return false;
  Version =
      static_cast<uint16_t>(static_cast<uint32_t>(major) * 100u + static_cast<uint32_t>(minor));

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
  if (std::trunc(BuildDate) == 0) return Msg(49);
  const TDateTimeParts p = DecodeDateTime(BuildDate);
  return fmt::format("{:02}-{:02}-{:04} {:02}:{:02}:{:02}", p.Day, p.Month, p.Year, p.Hour,
                     p.Minute, p.Second);
}

}  // namespace vlfw
