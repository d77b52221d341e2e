#pragma once
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/texts.h"

namespace vlfw {

// Device and argument text made safe for a terminal or a pipe: valid printable UTF-8 and tabs
// stay; control characters, the invisible bidirectional and zero-width characters (U+202A-E,
// U+2066-9, U+200B-F, U+2060, U+FEFF) and bytes that are no valid UTF-8 become \xNN.
std::string TerminalText(std::string_view bytes);

// The same for a value shown in double quotes: a backslash and a double quote are escaped too,
// and so is a tab.
std::string Printable(std::string_view bytes);

// Writes to the standard error and never throws: a closed pipe or terminal loses the words, not
// the run.
template <typename... Args>
void Tell(fmt::string_view format, const Args&... args) {
  const std::string text = fmt::vformat(format, fmt::make_format_args(args...));
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// A dumped JSON text (valid UTF-8) with the invisible bidirectional and zero-width characters
// written as \uXXXX escapes: the same JSON value, and nothing in it acts on a terminal.
std::string JsonOutput(std::string_view json);
// A JSON value as one line of output, through JsonOutput; text that is not valid UTF-8 (a
// device's) is replaced, never thrown on. nlohmann::json writes its keys sorted,
// nlohmann::ordered_json in the order they were put in.
template <typename Json>
std::string Dump(const Json& j) {
  return JsonOutput(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}
// `text` as a JSON string appended to `out`: the bytes Dump gives for it, written at once when
// nothing in it needs escaping (a log line a part, in the common case).
void AppendJsonString(std::string& out, std::string_view text);

// Prints a usage problem and returns kExitUsage; the arguments are what the user typed, shown
// escaped.
template <typename... Args>
int UsageError(std::string_view what, const Args&... args) {
  fmt::print(stderr, fmt::runtime(what), Printable(args)...);
  fmt::print(stderr, "{}", text::kSeeHelp);
  return kExitUsage;
}

// Writes `bytes` to a new temporary file of a unique name beside `path`, flushes it to the disk
// and renames it over `path`, so that a failed write leaves no partial file and nothing planted
// beside `path` is followed. On failure returns false with the system's reason in `error`.
bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                        std::string& error);

// The one reader of whole numbers on vlfw's command line: decimal digits, or hexadecimal after
// "0x" when `hex`; no sign, no blanks, nothing after the digits, nothing above `max`.
// Rows of cells as text columns, each line ending in '\n'. A column is as wide as its widest
// cell plus two spaces, and at least its width in `minWidths`, so cells never touch whatever
// their length or language (widths count UTF-8 characters). The last column is not padded.
std::string TextColumns(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<size_t>& minWidths);

bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value, bool hex = true);
// Seconds: decimal digits with an optional fraction ("90", "2.5"), read as ParseNumber reads.
bool ParseSeconds(std::string_view text, double& seconds);

}  // namespace vlfw
