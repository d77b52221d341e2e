#pragma once
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/texts.h"

namespace vlfw {

// 8-bit text made safe for a terminal: valid printable UTF-8 stays, control characters and
// bytes that are no valid UTF-8 become \xNN, a backslash and a double quote are escaped.
std::string Printable(std::string_view bytes);

// Prints a usage problem and returns kExitUsage; the arguments are what the user typed, shown
// escaped.
template <typename... Args>
int UsageError(std::string_view what, const Args&... args) {
  fmt::print(stderr, fmt::runtime(what), Printable(args)...);
  fmt::print(stderr, "{}", text::kSeeHelp);
  return kExitUsage;
}

// Writes `bytes` to a temporary file beside `path` and renames it over `path`, so that a failed
// write leaves no partial file. On failure returns false with the system's reason in `error`.
bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                        std::string& error);

// Unsigned numbers from the command line: decimal, or hexadecimal after "0x".
bool ParseU32(std::string_view text, uint32_t& value);
bool ParseU64(std::string_view text, uint64_t& value);

}  // namespace vlfw
