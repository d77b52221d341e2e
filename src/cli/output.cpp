#include "cli/output.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "log/utf16.h"
#include "platform/files.h"

namespace vlfw {

namespace {

// Characters that change how a terminal shows what follows without being seen: the
// bidirectional controls (a right-to-left override turns "exe.txt" into "txt.exe") and the
// zero-width ones.
bool IsInvisibleFormat(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// A refused character is rewritten byte by byte from start to pos, so ESC shows as \x1B. A tab
// passes only when not quoted, and 0x7F-0x9F are refused too.
std::string Escape(std::string_view bytes, bool quoted) {
  std::string out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    bool valid = true;
    const char32_t c = DecodeUtf8(bytes, pos, valid);
    if (!valid || (c < 0x20 && (quoted || c != '\t')) || (c >= 0x7F && c < 0xA0) ||
        IsInvisibleFormat(c)) {
      for (size_t i = start; i < pos; ++i) {
        out += fmt::format("\\x{:02X}", static_cast<uint8_t>(bytes[i]));
      }
    } else if (quoted && (c == '\\' || c == '"')) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out.append(bytes.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace

std::string TerminalText(std::string_view bytes) {
  return Escape(bytes, false);
}

std::string Printable(std::string_view bytes) {
  return Escape(bytes, true);
}

std::string JsonOutput(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  size_t pos = 0;
  while (pos < json.size()) {
    // ASCII holds no invisible format character: it is copied in runs, one append each.
    size_t ascii = pos;
    while (ascii < json.size() && static_cast<uint8_t>(json[ascii]) < 0x80) ++ascii;
    out.append(json.substr(pos, ascii - pos));
    // A text of ASCII only ends here after a single append.
    if ((pos = ascii) == json.size()) break;
    const size_t start = pos;
    bool valid = true;
    const char32_t c = DecodeUtf8(json, pos, valid);
    if (valid && IsInvisibleFormat(c)) {
      // Every code point in IsInvisibleFormat is below 0x10000, so four hex digits hold it whole.
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(c));
    } else {
      out.append(json.substr(start, pos - start));
    }
  }
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  // Escaped as the JSON library escapes (short forms, else \u00xx) and JsonOutput after it;
  // only text that is not valid UTF-8 goes through the library, for its replacement.
  const size_t mark = out.size();
  out += '"';
  size_t run = 0;  // start of the bytes not yet appended
  size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<uint8_t>(text[pos]);
    // Printable ASCII other than a quote or backslash stays in the pending run and is appended
    // later in one piece.
    if (b >= 0x20 && b != '"' && b != '\\' && b < 0x80) {
      ++pos;
      continue;
    }
    // Two-byte characters (Cyrillic) need no escape.
    if (b >= 0xC2 && b <= 0xDF && pos + 1 < text.size() &&
        (static_cast<uint8_t>(text[pos + 1]) & 0xC0) == 0x80) {
      pos += 2;
      continue;
    }
    const size_t start = pos;
    bool valid = true;
    const char32_t c = DecodeUtf8(text, pos, valid);
    if (!valid) {
      // mark lets the output already begun for a text found invalid halfway be dropped, opening
      // quote included.
      out.resize(mark);
      out += Dump(nlohmann::json(std::string(text)));
      return;
    }
    const char* brief = c == '"'    ? "\\\""
                        : c == '\\' ? "\\\\"
                        : c == '\b' ? "\\b"
                        : c == '\f' ? "\\f"
                        : c == '\n' ? "\\n"
                        : c == '\r' ? "\\r"
                        : c == '\t' ? "\\t"
                                    : nullptr;
    if (brief == nullptr && c >= 0x20 && !IsInvisibleFormat(c)) continue;
    out.append(text.substr(run, start - run));
    if (brief != nullptr) {
      out += brief;
    } else {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<uint32_t>(c));
    }
    run = pos;
  }
  out.append(text.substr(run));
  out += '"';
}

bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                        std::string& error) {
  const TFileStatus status = WriteFileAtomically(path, bytes);
  // On success, error is left as the caller passed it.
  if (!status.Ok()) error = status.Detail;
  return status.Ok();
}

namespace {

// Counts lead bytes, so "Привет" is twelve bytes but six columns.
size_t DisplayWidth(std::string_view text) {
  // Continuation bytes of UTF-8 take no column.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

std::string TextColumns(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<size_t>& minWidths) {
  std::vector<size_t> widths = minWidths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    // A row's last cell never widens its column. Example: cells "ab" and "abcd" in column 0 with
    // no minimum give width 6, so "ab" gets four spaces.
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth(row[i]) + 2);
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      if (i + 1 < row.size()) out.append(widths[i] - DisplayWidth(row[i]), ' ');
    }
    out += '\n';
  }
  return out;
}

bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value, bool hex) {
  unsigned base = 10;
  // Exactly "0x" is too short, so it stays decimal and fails at 'x'.
  if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t result = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    // result*base+digit exceeds max exactly when result > (max-digit)/base, and testing digit >
    // max first keeps that subtraction from wrapping. Example with max 255 and "256": after "25",
    // 25 > (255-6)/10 = 24, so it fails.
    if (digit > max || result > (max - digit) / base) return false;
    result = result * base + digit;
  }
  value = result;
  return true;
}

bool ParseSeconds(std::string_view text, double& seconds) {
  const size_t dot = text.find('.');
  uint64_t whole = 0;
  uint64_t fraction = 0;
  constexpr uint64_t kMaxSeconds = 1000000;
  // npos makes substr take the whole text. An empty part is refused, so ".5" and "2." both fail.
  if (!ParseNumber(text.substr(0, dot), kMaxSeconds, whole, false)) return false;
  double value = static_cast<double>(whole);
  if (dot != std::string_view::npos) {
    const std::string_view digits = text.substr(dot + 1);
    // Nine places are more than any time-out needs; more would only risk overflow.
    if (digits.size() > 9 || !ParseNumber(digits, UINT64_MAX, fraction, false)) return false;
    // Example: "2.05" gives 2 + 5/10^2 = 2.05.
    value += static_cast<double>(fraction) / std::pow(10.0, static_cast<double>(digits.size()));
  }
  seconds = value;
  return true;
}

}  // namespace vlfw
