/*
 * Decodes UTF-8 one code point at a time with strict checks and re-encodes it as UTF-16, turning
 * each ill-formed sequence into a single U+FFFD. DecodeUtf8 moves `pos` itself, and Utf8ToUtf16
 * calls it until `pos` reaches the end of the text.
 */
#include "log/utf16.h"

#include <cstdint>

namespace vlfw {

char32_t DecodeUtf8(std::string_view text, size_t& pos, bool& valid) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  valid = true;
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // Length and the allowed range of the second byte, which rules out overlong forms,
  // surrogates and values above U+10FFFF.
  size_t length = 0;
  // The usual continuation range is 0x80..0xBF. It is narrowed only for the byte after the lead.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // E0 followed by 80..9F would encode a value below U+0800, which is an overlong form.
    if (lead == 0xE0) low = 0xA0;
    // ED followed by A0..BF would give U+D800..U+DFFF, which are surrogates.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    // F0 followed by 80..8F would be overlong, below U+10000.
    if (lead == 0xF0) low = 0x90;
    // F4 followed by 90..BF would exceed U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Leads 0x80..0xC1 and 0xF5..0xFF consume exactly one byte.
    ++pos;
    valid = false;
    return kReplacementChar;
  }
  size_t i = pos + 1;
  for (size_t k = 1; k < length; ++k, ++i) {
    const uint8_t lo = k == 1 ? low : 0x80;
    const uint8_t hi = k == 1 ? high : 0xBF;
    if (i >= text.size() || byte(i) < lo || byte(i) > hi) {
      // The offending byte is not consumed, so it starts the next decode. For E2 82 41, `pos`
      // moves past E2 82 and then 41 decodes as 'A'.
      pos = i;
      valid = false;
      return kReplacementChar;
    }
    // For E2 82 AC the value goes 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  pos = i;
  return value;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // The output never needs more units than the input has bytes: 4 bytes give 2 units, and shorter
  // sequences give 1.
  out.reserve(text.size());
  size_t pos = 0;
  bool valid = true;
  while (pos < text.size()) {
    const char32_t c = DecodeUtf8(text, pos, valid);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // For U+1F600, 0xF600 >> 10 is 0x3D, giving D83D, and 0xF600 & 0x3FF is 0x200, giving DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

}  // namespace vlfw
