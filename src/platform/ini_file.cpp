/*
 * Reads and edits INI files as a list of lines. LoadText reads the file through ReadWholeFile
 * (capped at 16 MiB), strips a byte-order mark, splits the text into lines and notes whether CRLF
 * appears. SaveText joins the lines with one line-end style and replaces the file through
 * WriteFileAtomically. FindSection finds the lines of a section and KeyLine parses one key line;
 * both serve the snapshot's reads and the writes. Each write loads the file, edits the lines and
 * saves them.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "platform/files.h"

namespace vlfw {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters are folded to lower case, so any other byte must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// The file as lines, without their line ends.
struct TIniText {
  // Bom and Crlf are kept so that a save writes back the same mark and line ends. A single CRLF
  // anywhere in the file makes every saved line end in CRLF.
  bool Bom = false;
  bool Crlf = false;
  std::vector<std::string> Lines;
};

// Far above any settings file the loader writes; a larger file is not read (nor rewritten).
constexpr uint64_t kMaxIniFileSize = uint64_t{16} << 20;

// When the read fails (missing, over 16 MiB, unreadable), it returns false and leaves `text` as it
// was.
bool LoadText(const std::filesystem::path& path, TIniText& text) {
  const TFileContent file = ReadWholeFile(path, kMaxIniFileSize);
  if (!file.Ok()) return false;
  const std::string all(file.Bytes.begin(), file.Bytes.end());
  std::string_view rest(all);
  if (rest.substr(0, kBom.size()) == kBom) {
    text.Bom = true;
    rest.remove_prefix(kBom.size());
  }
  text.Crlf = rest.find("\r\n") != std::string_view::npos;
  while (!rest.empty()) {
    // "a\r\nb" gives the lines "a" and "b". A final newline adds no empty line: "a\nb\n" gives two
    // lines.
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.Lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

// The file is replaced whole, so that a failed or interrupted write never leaves it cut short.
// A link is followed to the file it names, which is replaced in its own folder.
bool SaveText(const std::filesystem::path& path, const TIniText& text) {
  std::string all;
  if (text.Bom) all += kBom;
  const char* eol = text.Crlf ? "\r\n" : "\n";
  // Every line, the last one included, gets a line end, so a saved file always ends with one.
  for (const std::string& line : text.Lines) (all += line) += eol;
  std::error_code ec;
  // If the path cannot be resolved (for example, the file does not exist yet), it is used as
  // given.
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) target = path;
  TReplaceOptions options;
  options.KeepReadOnly = true;  // a settings file made read-only stays as it is
  return WriteFileAtomically(target, {reinterpret_cast<const uint8_t*>(all.data()), all.size()},
                             options)
      .Ok();
}

// "[name]" → name; nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  // "[ Main ]" gives "Main". With no ']', everything after '[' is taken, so "[Main" also gives
  // "Main".
  return Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
}

struct TKeyLine {
  std::string_view Key;
  std::string_view Value;
};

std::optional<TKeyLine> KeyLine(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  // After trimming, a line starting with ';' is a comment. Otherwise the key is the text before
  // the first '=' and the value the text after it, both trimmed: "  Port = 5 " gives Port and 5.
  // "=x" gives an empty key.
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return TKeyLine{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// Line range [first, last) of the first section with that name; first == npos when missing.
struct TSectionRange {
  size_t First = std::string::npos;
  size_t Last = 0;
};

// The range starts on the line after the matching header and ends at the next header of any name.
// Later sections with the same name are ignored. With lines "[a]", "x=1", "[b]" and the section
// "A", the range is [1, 2).
TSectionRange FindSection(const std::vector<std::string>& lines, std::string_view section) {
  TSectionRange range;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i]);
    if (!name) continue;
    if (range.First != std::string::npos) {
      range.Last = i;
      return range;
    }
    if (SameName(*name, section)) range.First = i + 1;
  }
  if (range.First != std::string::npos) range.Last = lines.size();
  return range;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
  return out;
}

}  // namespace

bool SameIniName(std::string_view a, std::string_view b) {
  return SameName(a, b);
}

// If the load fails, the lines stay empty and every read finds nothing.
TIniSnapshot TIniFile::Snapshot() const {
  TIniSnapshot snapshot;
  TIniText text;
  if (LoadText(path_, text)) snapshot.lines_ = std::move(text.Lines);
  return snapshot;
}

std::optional<std::string> TIniFile::Read(std::string_view section, std::string_view key) const {
  return Snapshot().Read(section, key);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
  return Snapshot().ReadString(section, key, fallback);
}

std::vector<std::string> TIniFile::ReadKeys(std::string_view section) const {
  return Snapshot().ReadKeys(section);
}

std::optional<std::string> TIniSnapshot::Read(std::string_view section,
                                              std::string_view key) const {
  const TSectionRange range = FindSection(lines_, section);
  if (range.First == std::string::npos) return std::nullopt;
  for (size_t i = range.First; i < range.Last; ++i) {
    const auto line = KeyLine(lines_[i]);
    if (line && SameName(line->Key, key)) return std::string(line->Value);
  }
  return std::nullopt;
}

std::string TIniSnapshot::ReadString(std::string_view section, std::string_view key,
                                     std::string_view fallback) const {
  auto value = Read(section, key);
  return value ? *value : std::string(fallback);
}

std::vector<std::string> TIniSnapshot::ReadKeys(std::string_view section) const {
  std::vector<std::string> keys;
  const TSectionRange range = FindSection(lines_, section);
  if (range.First == std::string::npos) return keys;
  for (size_t i = range.First; i < range.Last; ++i) {
    const auto line = KeyLine(lines_[i]);
    if (line && !line->Key.empty()) keys.emplace_back(line->Key);
  }
  return keys;
}

std::vector<std::string> TIniSnapshot::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> values;
  const TSectionRange range = FindSection(lines_, section);
  if (range.First == std::string::npos) return values;
  std::unordered_map<std::string, std::string> first;  // lower-case key -> its first value
  for (size_t i = range.First; i < range.Last; ++i) {
    const auto line = KeyLine(lines_[i]);
    if (!line || line->Key.empty()) continue;
    // try_emplace keeps the first value for each lower-cased key, so a later duplicate repeats
    // that first value. "K=1", "k=2" gives {"1", "1"}.
    const auto [it, fresh] = first.try_emplace(Lower(line->Key), line->Value);
    values.push_back(it->second);
  }
  return values;
}

bool TIniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  // "a\r\nb" is written as "a".
  value = value.substr(0, value.find_first_of("\r\n"));
  TIniText text;
  std::error_code ec;
  // A missing file starts from no lines. A file that exists but cannot be read fails here, so it
  // is never overwritten with only the new key.
  if (std::filesystem::exists(path_, ec) && !LoadText(path_, text)) return false;

  const TSectionRange range = FindSection(text.Lines, section);
  if (range.First == std::string::npos) {
    std::string header(1, '[');
    header.append(section).push_back(']');
    text.Lines.push_back(std::move(header));
    text.Lines.push_back(std::string(key) + "=" + std::string(value));
    return SaveText(path_, text);
  }
  // New keys go after the section's last non-blank line, ahead of any blank lines before the next
  // header.
  size_t insertAt = range.First;
  for (size_t i = range.First; i < range.Last; ++i) {
    const auto line = KeyLine(text.Lines[i]);
    if (line && SameName(line->Key, key)) {
      // The key keeps its spelling in the file, but the spacing around '=' is dropped: "Port = 5"
      // becomes "Port=6".
      text.Lines[i] = std::string(line->Key) + "=" + std::string(value);
      return SaveText(path_, text);
    }
    if (!Trim(text.Lines[i]).empty()) insertAt = i + 1;
  }
  text.Lines.insert(text.Lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                    std::string(key) + "=" + std::string(value));
  return SaveText(path_, text);
}

bool TIniFile::Write(std::string_view section,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  TIniText text;
  std::error_code ec;
  if (std::filesystem::exists(path_, ec) && !LoadText(path_, text)) return false;

  // Where each key's first line is: a line of the file, or one of the lines added here (which
  // go, in order, after the section's last non-blank line, as single writes would put them).
  struct TPlace {
    bool Added = false;
    size_t Index = 0;
  };
  // Maps each lower-cased key to its place. A key repeated in `entries` lands on the same place,
  // so its last value wins, as successive single writes would give.
  std::unordered_map<std::string, TPlace> places;
  std::vector<std::pair<std::string, std::string>> added;
  const TSectionRange range = FindSection(text.Lines, section);
  // When the section is missing, its new lines go at the end of the file.
  size_t insertAt = text.Lines.size();
  if (range.First != std::string::npos) {
    insertAt = range.First;
    for (size_t i = range.First; i < range.Last; ++i) {
      const auto line = KeyLine(text.Lines[i]);
      // try_emplace keeps each key's first line, the one Read and the single Write use.
      if (line) places.try_emplace(Lower(line->Key), TPlace{false, i});
      if (!Trim(text.Lines[i]).empty()) insertAt = i + 1;
    }
  }
  for (const auto& [key, fullValue] : entries) {
    const std::string value = fullValue.substr(0, fullValue.find_first_of("\r\n"));
    const auto [it, fresh] = places.try_emplace(Lower(key), TPlace{true, added.size()});
    if (fresh) {
      added.emplace_back(key, value);
    } else if (it->second.Added) {
      added[it->second.Index].second = value;
    } else {
      std::string& line = text.Lines[it->second.Index];
      // KeyLine cannot miss here: the index was recorded only for a line KeyLine parsed.
      line = std::string(KeyLine(line)->Key) + "=" + value;
    }
  }
  std::vector<std::string> lines;
  // The header is added only when there is something to put under it. The file is saved either
  // way.
  if (range.First == std::string::npos && !added.empty()) {
    std::string header(1, '[');
    header.append(section).push_back(']');
    lines.push_back(std::move(header));
  }
  for (const auto& [key, value] : added) lines.push_back(key + "=" + value);
  text.Lines.insert(text.Lines.begin() + static_cast<std::ptrdiff_t>(insertAt), lines.begin(),
                    lines.end());
  return SaveText(path_, text);
}

}  // namespace vlfw
