#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_folders.h"
#include "platform/ini_file.h"

namespace vlfw {

inline constexpr const char* kSettingsFileName = "VLFWLoader.ini";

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

}  // namespace vlfw
