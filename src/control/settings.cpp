#include "control/settings.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "platform/files.h"

namespace vlfw {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr const char* kCommon = "COMMON";
constexpr const char* kFiles = "FILES";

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

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// The file as lines, without their line ends.
struct TIniText {
  bool Bom = false;
  bool Crlf = false;
  std::vector<std::string> Lines;
};

// Far above any settings file the loader writes; a larger file is not read (nor rewritten).
constexpr uint64_t kMaxIniFileSize = uint64_t{16} << 20;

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
  for (const std::string& line : text.Lines) (all += line) += eol;
  std::error_code ec;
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
  return Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
}

struct TKeyLine {
  std::string_view Key;
  std::string_view Value;
};

std::optional<TKeyLine> KeyLine(std::string_view line) {
  const std::string_view trimmed = Trim(line);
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

// One %d of the C library: blanks, a sign, digits. Out of range counts as no number.
bool ScanInt(std::string_view& text, int& value) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  const char* first = text.data();
  const char* last = first + text.size();
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  if (first == last || *first < '0' || *first > '9') return false;
  long long magnitude = 0;
  auto [end, ec] = std::from_chars(first, last, magnitude);
  if (ec != std::errc()) return false;
  const long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue < std::numeric_limits<int>::min() ||
      signedValue > std::numeric_limits<int>::max()) {
    return false;
  }
  value = static_cast<int>(signedValue);
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
  return out;
}

std::filesystem::path XdgFolder(const TGetEnv& getEnv, const char* variable,
                                const char* homeRelative, const std::filesystem::path& fallback) {
  const char* value = getEnv(variable);
  // Relative values are invalid by the XDG rules and are ignored.
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value) / "VLFWLoader";
  const char* home = getEnv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / homeRelative / "VLFWLoader";
  }
  return fallback;
}

}  // namespace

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
    const auto [it, fresh] = first.try_emplace(Lower(line->Key), line->Value);
    values.push_back(it->second);
  }
  return values;
}

bool TIniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  value = value.substr(0, value.find_first_of("\r\n"));
  TIniText text;
  std::error_code ec;
  if (std::filesystem::exists(path_, ec) && !LoadText(path_, text)) return false;

  const TSectionRange range = FindSection(text.Lines, section);
  if (range.First == std::string::npos) {
    std::string header(1, '[');
    header.append(section).push_back(']');
    text.Lines.push_back(std::move(header));
    text.Lines.push_back(std::string(key) + "=" + std::string(value));
    return SaveText(path_, text);
  }
  size_t insertAt = range.First;
  for (size_t i = range.First; i < range.Last; ++i) {
    const auto line = KeyLine(text.Lines[i]);
    if (line && SameName(line->Key, key)) {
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
  std::unordered_map<std::string, TPlace> places;
  std::vector<std::pair<std::string, std::string>> added;
  const TSectionRange range = FindSection(text.Lines, section);
  size_t insertAt = text.Lines.size();
  if (range.First != std::string::npos) {
    insertAt = range.First;
    for (size_t i = range.First; i < range.Last; ++i) {
      const auto line = KeyLine(text.Lines[i]);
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
      line = std::string(KeyLine(line)->Key) + "=" + value;
    }
  }
  std::vector<std::string> lines;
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

TMainFormValues ParseMainForm(std::string_view text, TDesktopSize desktop) {
  int values[12];
  std::fill(std::begin(values), std::end(values), -1);
  int count = 0;
  while (count < 12) {
    if (count > 0) {
      if (text.empty() || text.front() != ',') break;
      text.remove_prefix(1);
    }
    if (!ScanInt(text, values[count])) break;
    ++count;
  }
  TMainFormValues out;
  if (count < 4) return out;

  auto nonNegative = [](int v) { return v >= 0 ? std::optional<int>(v) : std::nullopt; };
  auto box = [](int v) { return v >= 0 ? std::optional<bool>(v > 0) : std::nullopt; };
  if (values[0] >= 0 && values[0] < desktop.Width - 100) out.Left = values[0];
  if (values[1] >= 0 && values[1] < desktop.Height - 100) out.Top = values[1];
  out.Width = nonNegative(values[2]);
  out.Height = nonNegative(values[3]);
  out.AutoWrite = box(values[4]);
  out.LogHeight = nonNegative(values[5]);
  out.WriteLogToFile = box(values[6]);
  out.StartApp = box(values[7]);
  out.DisableFtdi = box(values[8]);
  out.NeedComPort = box(values[9]);
  out.AutoClose = box(values[10]);
  out.ExternFirmware = box(values[11]);
  return out;
}

TScreenRect FitWindow(TScreenRect window, TScreenRect area) {
  const auto fit = [](int& start, int& length, int areaStart, int areaLength) {
    length = std::clamp(length, 0, std::max(0, areaLength));
    // Compared in 64 bits: saved values may be anything an int holds.
    const int64_t last = int64_t{areaStart} + areaLength - length;
    start =
        static_cast<int>(std::clamp<int64_t>(start, areaStart, std::max<int64_t>(areaStart, last)));
  };
  fit(window.Left, window.Width, area.Left, area.Width);
  fit(window.Top, window.Height, area.Top, area.Height);
  return window;
}

int LanguageFromSetting(std::string_view value, bool systemIsRussian) {
  const std::string lower = Lower(value);
  if (lower == "russian" || lower == "ru") return 0;
  if (lower == "english" || lower == "en") return 1;
  return systemIsRussian ? 0 : 1;
}

bool EnsureLanguageKey(TIniFile& ini) {
  for (const std::string& key : ini.ReadKeys(kCommon)) {
    if (SameName(key, "Language")) return true;
  }
  return ini.Write(kCommon, "Language", "");
}

TLoadedSettings LoadSettings(const TIniFile& ini, const std::string& fileBoxText,
                             const TOptionBoxes& boxes, const TStartSwitches& switches,
                             TDesktopSize desktop, bool systemIsRussian) {
  TLoadedSettings out;
  // The file is read once: a reading per [FILES] key made a long list quadratic.
  const TIniSnapshot file = ini.Snapshot();
  const std::string mainForm = file.ReadString(kCommon, "MainForm", "");
  out.Language =
      LanguageFromSetting(file.ReadString(kCommon, "Language", "Russian"), systemIsRussian);
  for (std::string& value : file.ReadSectionValues(kFiles)) {
    if (!value.empty()) out.Files.push_back(std::move(value));
  }
  out.FileText = fileBoxText.empty() ? file.ReadString(kCommon, "LastFile", "") : fileBoxText;

  out.MainForm = ParseMainForm(mainForm, desktop);
  out.Boxes = boxes;
  const TMainFormValues& m = out.MainForm;
  TOptionBoxes& b = out.Boxes;
  b.AutoWrite = m.AutoWrite.value_or(b.AutoWrite);
  b.WriteLogToFile = m.WriteLogToFile.value_or(b.WriteLogToFile);
  b.StartApp = m.StartApp.value_or(b.StartApp);
  b.DisableFtdi = m.DisableFtdi.value_or(b.DisableFtdi);
  b.NeedComPort = m.NeedComPort.value_or(b.NeedComPort);
  b.AutoClose = m.AutoClose.value_or(b.AutoClose);
  b.ExternFirmware = m.ExternFirmware.value_or(b.ExternFirmware);

  out.SavedAutoWrite = b.AutoWrite;
  if (switches.AutoWrite) b.AutoWrite = true;
  if (switches.DisableFtdi) b.DisableFtdi = true;
  if (switches.StartApp) b.StartApp = true;
  if (switches.StartLoader) b.StartLoader = true;
  return out;
}

std::string FormatMainForm(const TSavedSettings& s) {
  const TOptionBoxes& b = s.Boxes;
  const bool autoWrite = s.AutoWriteSwitch ? s.SavedAutoWrite : b.AutoWrite;
  std::ostringstream text;
  text << s.Left << ',' << s.Top << ',' << s.Width << ',' << s.Height << ',' << int{autoWrite}
       << ',' << s.LogHeight << ',' << int{b.WriteLogToFile} << ',' << int{b.StartApp} << ','
       << int{b.DisableFtdi} << ',' << int{b.NeedComPort} << ',' << int{b.AutoClose} << ','
       << int{b.ExternFirmware};
  return text.str();
}

bool SaveSettings(TIniFile& ini, const TSavedSettings& settings) {
  if (!ini.Write(kCommon, "MainForm", FormatMainForm(settings))) return false;
  if (!ini.Write(kCommon, "LastFile", settings.LastFile)) return false;
  // One writing for the whole list: a writing per entry made saving a long list quadratic.
  std::vector<std::pair<std::string, std::string>> files;
  files.reserve(settings.Files.size());
  for (size_t i = 0; i < settings.Files.size(); ++i) {
    files.emplace_back(std::to_string(i), settings.Files[i]);
  }
  return files.empty() || ini.Write(kFiles, files);
}

bool DirectoryWritable(const std::filesystem::path& dir) {
  return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

TDataFolders ChooseDataFolders(const std::filesystem::path& exeDir, const TIsWritable& isWritable,
                               const TGetEnv& getEnv) {
  if (isWritable(exeDir)) return {exeDir, exeDir / "Logs"};
  const TGetEnv env = getEnv ? getEnv : [](const char* name) { return std::getenv(name); };
  return {XdgFolder(env, "XDG_CONFIG_HOME", ".config", exeDir),
          XdgFolder(env, "XDG_STATE_HOME", ".local/state", exeDir) / "Logs"};
}

}  // namespace vlfw
