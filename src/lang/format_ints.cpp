/*
 * Walks the template once, copying literal runs, turning "%%" into "%" and expanding each %d from
 * the next argument; any unhandled form, a width over 64 or an argument count that does not match
 * ends in nullopt.
 */
#include "lang/format_ints.h"

#include <fmt/format.h>

#include <algorithm>

namespace vlfw {

std::optional<std::string> FormatInts(std::string_view format, std::span<const int64_t> args) {
  constexpr size_t kMaxWidth = 64;
  std::string out;
  out.reserve(format.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const size_t percent = std::min(format.find('%', i), format.size());
    out.append(format.substr(i, percent - i));
    i = percent;
    if (i == format.size()) break;
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    const bool space = j < format.size() && format[j] == ' ';
    if (space) ++j;
    // A leading 0 is the zero-padding flag, not a width: left to fmt::sprintf.
    if (j < format.size() && format[j] == '0') return std::nullopt;
    size_t width = 0;
    for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j) {
      width = width * 10 + static_cast<size_t>(format[j] - '0');
      if (width > kMaxWidth) return std::nullopt;
    }
    if (j == format.size() || format[j] != 'd' || next == args.size()) return std::nullopt;
    const int64_t value = args[next++];
    const fmt::format_int digits(value);  // with its minus sign
    const bool blank = space && value >= 0;
    const size_t length = digits.size() + (blank ? 1 : 0);
    // Right-justifies: "% 6d" with 42 gives 3 pad spaces, the flag's blank and "42"; with -42 the
    // minus takes the blank's place, giving 3 spaces and "-42".
    if (width > length) out.append(width - length, ' ');
    if (blank) out += ' ';
    out.append(digits.data(), digits.size());
    // Left on the 'd'; the loop's increment steps past it.
    i = j;
  }
  if (next != args.size()) return std::nullopt;
  return out;
}

}  // namespace vlfw
