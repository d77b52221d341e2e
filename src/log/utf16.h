#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vlfw {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `pos` and moves `pos` past it. An ill-formed sequence (stray
// continuation byte, overlong form, surrogate, value above U+10FFFF, truncated sequence) gives
// kReplacementChar and `valid` false, and `pos` moves past its maximal ill-formed prefix (at
// least one byte). `pos` must be below text.size().
char32_t DecodeUtf8(std::string_view text, size_t& pos, bool& valid);

// UTF-8 to UTF-16; each ill-formed sequence becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace vlfw
