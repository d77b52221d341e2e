#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace vlfw {

// printf-style formatting of integer arguments for the catalogue's templates whose conversions
// are all %d with at most a space flag and a width ("% 6d", "%7d"), as the lines made for every
// part written are; fmt::sprintf's printf machinery costs several times more. Nothing for any
// other template (other conversions or flags, too few or too many arguments): the caller formats
// it with fmt::sprintf. What it gives is byte for byte what fmt::sprintf gives.
std::optional<std::string> FormatInts(std::string_view format, std::span<const int64_t> args);

// An argument as printf's %d takes it: a 32-bit unsigned value is read as signed.
template <typename T>
constexpr int64_t PrintfInt(T value) {
  if constexpr (sizeof(T) == 4 && std::is_unsigned_v<T>) {
    return static_cast<int32_t>(value);
  } else {
    return static_cast<int64_t>(value);
  }
}

// The argument types FormatInts takes: integers that are not characters and not wider than 32
// bits (wider ones would need printf's own length rules).
template <typename T>
inline constexpr bool kPrintfInt = std::is_integral_v<T> && sizeof(T) <= 4 &&
                                   !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                   !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                                   !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

}  // namespace vlfw
