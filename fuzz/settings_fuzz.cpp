// The settings file: the input is the file as found, loaded as the window loads it, saved back as
// the window saves it, and read again. What was saved must read back as saved, values cut at a
// line break and trimmed.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "control/settings.h"
#include "fuzz_input.h"

namespace {

// One folder per process in the temporary folder, removed when the process ends.
struct TScratchFolder {
  std::filesystem::path Dir =
      std::filesystem::temp_directory_path() / ("vlfw-fuzz-settings-" + std::to_string(::getpid()));
  TScratchFolder() { std::filesystem::create_directories(Dir); }
  ~TScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
};

std::filesystem::path SettingsPath() {
  static const TScratchFolder folder;
  return folder.Dir / vlfw::kSettingsFileName;
}

std::string AsStored(std::string_view value) {
  value = value.substr(0, value.find_first_of("\r\n"));
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return std::string(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path path = SettingsPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    VLFW_FUZZ_CHECK(out.good());
  }
  vlfw::TIniFile ini(path);
  VLFW_FUZZ_CHECK(vlfw::EnsureLanguageKey(ini));
  const vlfw::TDesktopSize desktop{1920, 1080};
  const vlfw::TLoadedSettings loaded = vlfw::LoadSettings(ini, "", {}, {}, desktop, false);
  VLFW_FUZZ_CHECK(loaded.Language == 0 || loaded.Language == 1);

  vlfw::TSavedSettings saved;
  const vlfw::TMainFormValues& m = loaded.MainForm;
  saved.Left = m.Left.value_or(0);
  saved.Top = m.Top.value_or(0);
  saved.Width = m.Width.value_or(800);
  saved.Height = m.Height.value_or(600);
  saved.LogHeight = m.LogHeight.value_or(100);
  saved.Boxes = loaded.Boxes;
  saved.SavedAutoWrite = loaded.SavedAutoWrite;
  saved.LastFile = loaded.FileText;
  saved.Files = loaded.Files;
  VLFW_FUZZ_CHECK(vlfw::SaveSettings(ini, saved));

  VLFW_FUZZ_CHECK(ini.Read("COMMON", "MainForm") == vlfw::FormatMainForm(saved));
  VLFW_FUZZ_CHECK(ini.Read("COMMON", "LastFile") == AsStored(saved.LastFile));
  for (size_t i = 0; i < saved.Files.size(); ++i) {
    VLFW_FUZZ_CHECK(ini.Read("FILES", std::to_string(i)) == AsStored(saved.Files[i]));
  }
  const vlfw::TLoadedSettings again = vlfw::LoadSettings(ini, "", {}, {}, desktop, false);
  VLFW_FUZZ_CHECK(again.FileText == AsStored(saved.LastFile));
  VLFW_FUZZ_CHECK(again.Boxes.AutoWrite == saved.Boxes.AutoWrite);
  VLFW_FUZZ_CHECK(again.Boxes.ExternFirmware == saved.Boxes.ExternFirmware);
  return 0;
}
