#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlfw {

inline constexpr const char* kSettingsFileName = "VLFWLoader.ini";
// The error text of a failed settings write, with the file's path (the INI component's own text,
// not a catalogue message).
inline constexpr const char* kUnableToWrite = "Unable to write to %s";

// The lines of an INI file as one reading found them, and the reads TIniFile offers, answered
// from them. A missing or unreadable file reads as empty.
class TIniSnapshot {
 public:
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  std::vector<std::string> ReadKeys(std::string_view section) const;
  // The value of each key of a section as Read gives it (the first line with that key), one
  // per key line in file order.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;

 private:
  friend class TIniFile;
  std::vector<std::string> lines_;
};

// An INI file edited the way the platform's profile functions edit one: section and key names
// compare without regard to ASCII case, values are read trimmed, a write rewrites the first
// matching key in place or appends the key to its section (or a new section to the file), and
// nothing is ever deleted. Every call reads the file anew; Snapshot reads it once for many reads.
// UTF-8; a byte-order mark is kept.
class TIniFile {
 public:
  explicit TIniFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& Path() const { return path_; }
  TIniSnapshot Snapshot() const;

  // The value of the first matching key of the first matching section; nullopt when missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The key names of a section in file order (duplicates included).
  std::vector<std::string> ReadKeys(std::string_view section) const;
  // False when the file cannot be written. A line break in the value ends it, so that a value
  // can never add lines of its own.
  bool Write(std::string_view section, std::string_view key, std::string_view value);
  // The same as a Write of each entry in turn, with one reading and one writing of the file.
  bool Write(std::string_view section,
             const std::vector<std::pair<std::string, std::string>>& entries);

 private:
  std::filesystem::path path_;
};

// The option boxes the settings file keeps, and cbStartLoader, which it never keeps.
struct TOptionBoxes {
  bool AutoWrite = false;       // cbAutoWrite
  bool WriteLogToFile = false;  // cbWritelogToFile
  bool StartApp = false;        // cbStartApp
  bool DisableFtdi = false;     // cbDisableFTDI
  bool NeedComPort = false;     // isNeedComPort
  bool AutoClose = false;       // cbAutoClose
  bool ExternFirmware = false;  // cbExternFirmware
  bool StartLoader = false;     // cbStartLoader
};

// The whole virtual desktop, all monitors together.
struct TDesktopSize {
  int Width = 0;
  int Height = 0;
};

// The MainForm positions that passed their conditions; an empty one leaves the window as it is.
struct TMainFormValues {
  std::optional<int> Left, Top, Width, Height;  // outer window, screen pixels
  std::optional<bool> AutoWrite;
  std::optional<int> LogHeight;
  std::optional<bool> WriteLogToFile, StartApp, DisableFtdi, NeedComPort, AutoClose, ExternFirmware;
};

// A window's outer rectangle, or an area of the desktop, in screen pixels.
struct TScreenRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TScreenRect&) const = default;
};

// The window rectangle fitted into `area` (the available desktop): shrunk to the area's size
// where it is larger, then moved so that it lies wholly inside the area.
TScreenRect FitWindow(TScreenRect window, TScreenRect area);

// Reads up to twelve comma-separated integers. Fewer than four apply nothing; a missing
// position counts as -1; each position is kept only under its condition.
TMainFormValues ParseMainForm(std::string_view text, TDesktopSize desktop);

// "russian" → 0, "english" → 1 (any case); anything else follows the system's language.
int LanguageFromSetting(std::string_view value, bool systemIsRussian);

// Writes an empty COMMON/Language when the key is missing. False when that write failed.
bool EnsureLanguageKey(TIniFile& ini);

struct TStartSwitches {
  bool AutoWrite = false;
  bool DisableFtdi = false;
  bool StartApp = false;
  bool StartLoader = false;
};

struct TLoadedSettings {
  int Language = 0;
  std::vector<std::string> Files;  // the drop-down list of edFWFile, in file order
  std::string FileText;            // the text edFWFile gets
  TMainFormValues MainForm;
  TOptionBoxes Boxes;  // the boxes after the saved values and then the switches
  bool SavedAutoWrite = false;
};

// `fileBoxText` is the text edFWFile has (a file named on the command line); `boxes` the boxes
// as the window has them before loading.
TLoadedSettings LoadSettings(const TIniFile& ini, const std::string& fileBoxText,
                             const TOptionBoxes& boxes, const TStartSwitches& switches,
                             TDesktopSize desktop, bool systemIsRussian);

struct TSavedSettings {
  int Left = 0, Top = 0, Width = 0, Height = 0;  // outer window
  int LogHeight = 0;
  TOptionBoxes Boxes;
  bool AutoWriteSwitch = false;  // position 5 then keeps SavedAutoWrite
  bool SavedAutoWrite = false;
  std::string LastFile;
  std::vector<std::string> Files;
};

std::string FormatMainForm(const TSavedSettings& settings);

// Writes MainForm, LastFile and FILES/0.. in that order; stops at the first failed write and
// returns false.
bool SaveSettings(TIniFile& ini, const TSavedSettings& settings);

// Where the settings file and the daily logs live: beside the executable when its folder is
// writable, otherwise $XDG_CONFIG_HOME/VLFWLoader and $XDG_STATE_HOME/VLFWLoader/Logs (defaults
// ~/.config and ~/.local/state).
struct TDataFolders {
  std::filesystem::path Settings;
  std::filesystem::path Logs;
};
using TGetEnv = std::function<const char*(const char* name)>;
using TIsWritable = std::function<bool(const std::filesystem::path& dir)>;
bool DirectoryWritable(const std::filesystem::path& dir);
TDataFolders ChooseDataFolders(const std::filesystem::path& exeDir,
                               const TIsWritable& isWritable = DirectoryWritable,
                               const TGetEnv& getEnv = nullptr);

}  // namespace vlfw
