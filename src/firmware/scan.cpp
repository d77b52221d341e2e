/*
 * Matches text against a scanf-like format of %d, white space and literals; ScanInt reads each
 * number and advances the shared position only on success.
 */
#include "firmware/scan.h"

#include <algorithm>
#include <cstddef>

namespace vlfw {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool ScanInt(std::string_view text, size_t& pos, int32_t& value) {
  size_t p = pos;
  while (p < text.size() && IsSpace(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p >= text.size() || !IsDigit(text[p])) return false;
  int64_t magnitude = 0;
  while (p < text.size() && IsDigit(text[p])) {
    // Capping the magnitude at 2^32 keeps the int64 arithmetic from overflowing on long digit
    // runs; the clamp below then saturates, so "-99999999999" gives INT32_MIN.
    magnitude = std::min<int64_t>(magnitude * 10 + (text[p++] - '0'), int64_t{1} << 32);
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  value = static_cast<int32_t>(std::clamp<int64_t>(signedValue, INT32_MIN, INT32_MAX));
  pos = p;
  return true;
}

}  // namespace

int ScanIntegers(std::string_view text, std::string_view format, std::span<int32_t> values) {
  text = text.substr(0, text.find('\0'));
  size_t pos = 0;
  size_t count = 0;
  for (size_t f = 0; f < format.size(); ++f) {
    const char c = format[f];
    if (IsSpace(c)) {
      while (pos < text.size() && IsSpace(text[pos])) ++pos;
    } else if (c == '%' && f + 1 < format.size() && format[f + 1] == 'd') {
      ++f;
      // A %d with no slot left in values, or no number at pos, ends the scan.
      if (count >= values.size() || !ScanInt(text, pos, values[count])) break;
      ++count;
    } else {
      // Any other character, including a '%' not followed by 'd', must appear in the text itself.
      if (pos >= text.size() || text[pos] != c) break;
      ++pos;
    }
  }
  return static_cast<int>(count);
}

}  // namespace vlfw
