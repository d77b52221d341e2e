#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace vlfw {

// Reads `text` against a format of "%d", white space and literal characters the way the C
// library's scanf does: "%d" skips leading white space and takes an optional sign and at least
// one digit, white space in the format matches any amount of white space (none too), any other
// character must match itself. Stops at the first mismatch, at the end of `text` or at a NUL
// byte in it; never reads past `text`. Values beyond the 32-bit range saturate. Returns how many
// integers were stored into `values`.
int ScanIntegers(std::string_view text, std::string_view format, std::span<int32_t> values);

}  // namespace vlfw
