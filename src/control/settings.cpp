/*
 * Reads and writes the window's settings in the INI file. LoadSettings takes one snapshot of the
 * file and parses COMMON/MainForm, up to twelve comma-separated integers, into optional values. It
 * lays those over the window's boxes and then forces on the boxes whose start-up switches are set.
 * SaveSettings writes MainForm back through FormatMainForm, then LastFile and the FILES list keyed
 * from 0. FitWindow and ParseMainForm's desktop check keep a saved position on the screen.
 */
#include "control/settings.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <sstream>

namespace vlfw {
namespace {

constexpr const char* kCommon = "COMMON";
constexpr const char* kFiles = "FILES";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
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
  // A sign without a digit right after it is no number. On failure `text` is left just after the
  // skipped blanks.
  if (first == last || *first < '0' || *first > '9') return false;
  // The sign is applied after parsing the digits, so "-2147483648" fits an int while "2147483648"
  // is rejected. Digits beyond long long make from_chars fail.
  long long magnitude = 0;
  auto [end, ec] = std::from_chars(first, last, magnitude);
  if (ec != std::errc()) return false;
  const long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue < std::numeric_limits<int>::min() ||
      signedValue > std::numeric_limits<int>::max()) {
    return false;
  }
  value = static_cast<int>(signedValue);
  // Only on success does `text` move past the digits.
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

}  // namespace

TMainFormValues ParseMainForm(std::string_view text, TDesktopSize desktop) {
  int values[12];
  std::fill(std::begin(values), std::end(values), -1);
  int count = 0;
  // A comma must follow the previous number directly, while blanks after it are skipped by
  // ScanInt. For example, "10,20,300,400" gives count 4, values[4..11] stay -1, and every box
  // stays unset.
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
  // Any positive value means checked, 0 unchecked, and a negative or missing one leaves the box as
  // it was.
  auto box = [](int v) { return v >= 0 ? std::optional<bool>(v > 0) : std::nullopt; };
  // With a 1920-wide desktop, a Left of 1819 is kept and 1820 is dropped, so the window's corner
  // stays at least 100 pixels from the right and bottom edges.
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
    // A negative area length shrinks the window to 0. Taking the max with areaStart keeps the
    // clamp bounds ordered. For example, area Left 0 Width 1000 and window Left 900 Width 300 give
    // last 700, so Left becomes 700.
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
  if (SameIniName(value, "russian") || SameIniName(value, "ru")) return 0;
  if (SameIniName(value, "english") || SameIniName(value, "en")) return 1;
  return systemIsRussian ? 0 : 1;
}

bool EnsureLanguageKey(TIniFile& ini) {
  for (const std::string& key : ini.ReadKeys(kCommon)) {
    if (SameIniName(key, "Language")) return true;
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
  // A missing key reads as Russian (0). The empty value EnsureLanguageKey writes falls through to
  // the system's language.
  out.Language =
      LanguageFromSetting(file.ReadString(kCommon, "Language", "Russian"), systemIsRussian);
  for (std::string& value : file.ReadSectionValues(kFiles)) {
    if (!value.empty()) out.Files.push_back(std::move(value));
  }
  // A file named on the command line wins over the saved LastFile.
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

  // The value before any switch is kept, so that FormatMainForm can save the user's own choice
  // while the AutoWrite switch forces the box on.
  out.SavedAutoWrite = b.AutoWrite;
  if (switches.AutoWrite) b.AutoWrite = true;
  if (switches.DisableFtdi) b.DisableFtdi = true;
  if (switches.StartApp) b.StartApp = true;
  if (switches.StartLoader) b.StartLoader = true;
  return out;
}

std::string FormatMainForm(const TSavedSettings& s) {
  const TOptionBoxes& b = s.Boxes;
  // With the switch set, position 5 saves SavedAutoWrite instead of the forced box.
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
  // An empty list writes nothing to FILES and counts as success.
  return files.empty() || ini.Write(kFiles, files);
}

}  // namespace vlfw
