/*
 * Tests the settings layer. TIniFile reads and writes a sectioned key=value file. LoadSettings
 * merges the file, start switches, the file-box text and the desktop size into TLoadedSettings,
 * and SaveSettings and FormatMainForm write the state back. ChooseDataFolders picks where settings
 * and logs live. The SettingsFile fixture gives each test its own emptied folder, so file tests
 * start without a settings file. LanguageFromSetting, ParseMainForm and FitWindow are checked as
 * pure functions through tables.
 */
#include "control/settings.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <iterator>
#include <map>

namespace vlfw {
namespace {

namespace fs = std::filesystem;

// ParseMainForm accepts Left only below 1920 - 100 = 1820 and Top only below 1080 - 100 = 980, as
// the 1819/979 and 1820/980 rows show.
constexpr TDesktopSize kDesktop{1920, 1080};

class SettingsFile : public testing::Test {
 protected:
  // Removing the folder first clears anything left by an earlier run of the same test.
  void SetUp() override {
    dir_ =
        fs::path(testing::TempDir()) /
        ("settings_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Path() const { return dir_ / kSettingsFileName; }
  void WriteFile(const std::string& text) { std::ofstream(Path(), std::ios::binary) << text; }
  std::string ReadFile() const {
    std::ifstream in(Path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Each call builds a new TIniFile, so every load reads the file as it is at that moment.
  TLoadedSettings Load(const std::string& fileBox = "", TStartSwitches switches = {},
                       bool systemRussian = false) {
    return LoadSettings(TIniFile(Path()), fileBox, {}, switches, kDesktop, systemRussian);
  }

  fs::path dir_;
};

// A missing file gets just an empty Language key. An empty language then gives 0 on a Russian
// system and 1 otherwise.
TEST_F(SettingsFile, MissingFileGivesDefaultsAndFirstRunCreatesIt) {
  TIniFile ini(Path());
  ASSERT_TRUE(EnsureLanguageKey(ini));
  EXPECT_EQ(ReadFile(), "[COMMON]\nLanguage=\n");

  // An empty language follows the system's.
  EXPECT_EQ(Load("", {}, true).Language, 0);
  const TLoadedSettings loaded = Load("", {}, false);
  EXPECT_EQ(loaded.Language, 1);
  EXPECT_TRUE(loaded.Files.empty());
  EXPECT_EQ(loaded.FileText, "");
  EXPECT_FALSE(loaded.MainForm.Left.has_value());

  TSavedSettings saved;
  saved.Left = 10;
  saved.Top = 20;
  saved.Width = 800;
  saved.Height = 540;
  saved.LogHeight = 209;
  saved.Boxes.StartApp = true;
  saved.LastFile = "/fw/a.eraw";
  ASSERT_TRUE(SaveSettings(ini, saved));
  // The MainForm value has twelve fields: Left, Top, Width, Height, then 0, then LogHeight 209 in
  // the sixth place. StartApp shows as the 1 in the eighth.
  EXPECT_EQ(ReadFile(),
            "[COMMON]\nLanguage=\nMainForm=10,20,800,540,0,209,0,1,0,0,0,0\n"
            "LastFile=/fw/a.eraw\n");
}

// Unlike the empty value above, a missing key reads 0 on a non-Russian system.
TEST_F(SettingsFile, NoFileReadsRussianByDefault) {
  // Without EnsureLanguageKey (its write failed) the missing key reads "Russian".
  EXPECT_EQ(Load("", {}, false).Language, 0);
}

// A section and key that match in another case count as present, so the file is left byte for
// byte.
TEST_F(SettingsFile, LanguageKeyIsFoundWithoutRegardToCase) {
  WriteFile("[common]\nLANGUAGE=English\n");
  TIniFile ini(Path());
  ASSERT_TRUE(EnsureLanguageKey(ini));
  EXPECT_EQ(ReadFile(), "[common]\nLANGUAGE=English\n");
}

TEST(SettingsLanguage, Values) {
  struct TCase {
    const char* Value;
    bool SystemRussian;
    int Language;
  };
  // Only the full names and the codes "ru" and "en" match, in any case. Any other value, including
  // "rus", "eng" and an empty one, follows the system flag: 0 if Russian, else 1.
  const TCase cases[] = {{"russian", false, 0}, {"RUSSIAN", false, 0}, {"English", true, 1},
                         {"english", false, 1}, {"Deutsch", true, 0},  {"Deutsch", false, 1},
                         {"", true, 0},         {"", false, 1},        {" english", false, 1},
                         {"ru", false, 0},      {"RU", false, 0},      {"en", true, 1},
                         {"En", true, 1},       {"rus", false, 1},     {"eng", true, 0}};
  for (const TCase& c : cases) {
    EXPECT_EQ(LanguageFromSetting(c.Value, c.SystemRussian), c.Language)
        << '"' << c.Value << "\" " << c.SystemRussian;
  }
}

// CRLF endings and blanks around the key and value are stripped before matching, so "English" wins
// over the Russian system default of 0.
TEST_F(SettingsFile, LanguageLineIsTrimmedAndLowerCased) {
  WriteFile("[COMMON]\r\nLanguage = English \r\n");
  EXPECT_EQ(Load("", {}, true).Language, 1);
}

TEST(SettingsMainForm, Positions) {
  struct TCase {
    const char* Text;
    std::optional<int> Left = {}, Top = {}, Width = {}, Height = {}, LogHeight = {};
    std::optional<bool> AutoWrite = {}, ExternFirmware = {};
  };
  // Fewer than four numbers give no values at all. -1 gives no Left or Top, and a negative Width
  // or LogHeight is dropped while a zero Height is kept. A fifth field of 1 or 0 sets AutoWrite,
  // fields beyond the twelfth are ignored, and a failed field leaves the ones after it empty.
  const TCase cases[] = {{""},
                         {"100,200"},
                         {"100,200,800"},
                         {"100,200,800,600", 100, 200, 800, 600},
                         {"-1,-1,900,700,1", {}, {}, 900, 700, {}, true},
                         {"1820,980,1,1", {}, {}, 1, 1},     // the desktop less 100 is out
                         {"1819,979,1,1", 1819, 979, 1, 1},  // one pixel less is in
                         {"0,0,-5,0,0,-1", 0, 0, {}, 0, {}, false},
                         {"1,2,3,4,5,6,7,8,9,10,11,12", 1, 2, 3, 4, 6, true, true},
                         {"1,2,3,4,0,150,0,0,0,0,0,0,99", 1, 2, 3, 4, 150, false, false},
                         {" 1, 2, 3, 4", 1, 2, 3, 4},  // blanks before a number are skipped
                         {"1 ,2,3,4"},                 // but not before a comma
                         {"1,2,3,4,x,5", 1, 2, 3, 4},  // the scan stops at the first non-number
                         {
                             "1,2,3,99999999999",
                         }};  // out of range counts as no number
  for (const TCase& c : cases) {
    const TMainFormValues v = ParseMainForm(c.Text, kDesktop);
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(v.Left, c.Left);
    EXPECT_EQ(v.Top, c.Top);
    EXPECT_EQ(v.Width, c.Width);
    EXPECT_EQ(v.Height, c.Height);
    EXPECT_EQ(v.LogHeight, c.LogHeight);
    EXPECT_EQ(v.AutoWrite, c.AutoWrite);
    EXPECT_EQ(v.ExternFirmware, c.ExternFirmware);
  }
}

// Sizes larger than the area shrink to its size, then the window is moved to lie inside. For
// example, 1500,900,800,600 in 1920x1040 becomes left 1920-800=1120 and top 1040-600=440. An empty
// area yields an empty window.
TEST(SettingsMainForm, WindowFitsTheAvailableDesktop) {
  struct TCase {
    TScreenRect Window, Area, Fitted;
  };
  const TScreenRect desk{0, 0, 1920, 1040};
  const TCase cases[] = {
      {{100, 100, 800, 600}, desk, {100, 100, 800, 600}},    // fits: unchanged
      {{0, 0, 60000, 60000}, desk, {0, 0, 1920, 1040}},      // absurd size: the desktop's
      {{10, 10, 20000, 500}, desk, {0, 10, 1920, 500}},      // too wide only
      {{1500, 900, 800, 600}, desk, {1120, 440, 800, 600}},  // past the bottom right
      {{-3000, -50, 800, 600}, desk, {0, 0, 800, 600}},      // past the top left
      {{2500, 100, 800, 600}, desk, {1120, 100, 800, 600}},  // a monitor no longer there
      {{-1000, 10, 800, 600}, {-1280, 0, 3200, 1080}, {-1000, 10, 800, 600}},  // left monitor
      {{0, 0, 800, 600}, {0, 0, 0, 0}, {0, 0, 0, 0}},                          // no desktop at all
  };
  for (const TCase& c : cases) {
    const TScreenRect got = FitWindow(c.Window, c.Area);
    EXPECT_EQ(got, c.Fitted) << c.Window.Left << "," << c.Window.Top << "," << c.Window.Width << ","
                             << c.Window.Height << " -> " << got.Left << "," << got.Top << ","
                             << got.Width << "," << got.Height;
  }
}

// Four numbers give a size, but every checkbox stays off because its field is absent.
TEST_F(SettingsFile, ShortMainFormLeavesEveryBoxUnchecked) {
  WriteFile("[COMMON]\nMainForm=100,200,800,600\n");
  const TLoadedSettings loaded = Load();
  EXPECT_EQ(loaded.MainForm.Width, 800);
  EXPECT_FALSE(loaded.Boxes.AutoWrite);
  EXPECT_FALSE(loaded.Boxes.WriteLogToFile);
  EXPECT_FALSE(loaded.Boxes.ExternFirmware);
}

// Values are listed in file order whatever their keys, and an empty value is skipped. Saving adds
// keys "0" and "1" after the existing ones instead of replacing them, so the next load lists four
// files.
TEST_F(SettingsFile, FilesWithOddKeysAreListedInFileOrderAndKeptOnSave) {
  WriteFile("[FILES]\na=/fw/first.eraw\n7=/fw/second.eraw\nempty=\n");
  TLoadedSettings loaded = Load();
  EXPECT_EQ(loaded.Files, (std::vector<std::string>{"/fw/first.eraw", "/fw/second.eraw"}));

  TIniFile ini(Path());
  TSavedSettings saved;
  saved.Files = loaded.Files;
  ASSERT_TRUE(SaveSettings(ini, saved));
  EXPECT_EQ(Load().Files, (std::vector<std::string>{"/fw/first.eraw", "/fw/second.eraw",
                                                    "/fw/first.eraw", "/fw/second.eraw"}));
  EXPECT_EQ(ini.ReadKeys("FILES"), (std::vector<std::string>{"a", "7", "empty", "0", "1"}));
}

// This gives three entries: the lower-case "a" repeats A's first value, while the blank-named key,
// the comment line and the other section's key are left out.
TEST_F(SettingsFile, AFileKeyListedTwiceGivesItsFirstValueEachTime) {
  // Keys compare without regard to case; a key's value is that of its first line.
  WriteFile(
      "[COMMON]\nLastFile=/fw/last.eraw\n[files]\nA=/fw/a1.eraw\nb=/fw/b.eraw\n"
      "a=/fw/a2.eraw\n =/fw/nameless.eraw\n; c=/fw/comment.eraw\n[OTHER]\nd=/fw/d.eraw\n");
  EXPECT_EQ(Load().Files, (std::vector<std::string>{"/fw/a1.eraw", "/fw/b.eraw", "/fw/a1.eraw"}));
}

// A batch Write must leave the same bytes as one Write per entry. The start files cover an empty
// file, a file without FILES, a FILES section before another section, and a file with a BOM, CRLF
// endings, a comment, padded and duplicate keys and a second FILES header. The entries include
// keys that differ only in case and a value with a newline.
TEST_F(SettingsFile, ABatchOfWritesLeavesWhatSingleWritesLeave) {
  const std::vector<std::pair<std::string, std::string>> entries = {{"0", "/fw/a.eraw"},
                                                                    {"1", "/fw/b.eraw"},
                                                                    {"X", "/fw/x.eraw\nextra"},
                                                                    {"x", "/fw/y.eraw"},
                                                                    {"2", "/fw/c.eraw"}};
  const char* files[] = {
      "",
      "[COMMON]\nLanguage=\n",
      "[FILES]\n1=/old.eraw\n\n[OTHER]\nx=1\n",
      "\xEF\xBB\xBF[files]\r\n; note\r\n 0 = /old.eraw \r\n0=/dup.eraw\r\n[FILES]\r\n2=/second\r\n",
  };
  for (const char* start : files) {
    SCOPED_TRACE(start);
    WriteFile(start);
    TIniFile single(Path());
    for (const auto& [key, value] : entries) ASSERT_TRUE(single.Write("FILES", key, value));
    const std::string expected = ReadFile();
    WriteFile(start);
    TIniFile batch(Path());
    ASSERT_TRUE(batch.Write("FILES", entries));
    EXPECT_EQ(ReadFile(), expected);
  }
}

// Switches turn on their boxes, and SavedAutoWrite keeps the file's 0.
TEST_F(SettingsFile, SwitchesApplyOverSavedValues) {
  WriteFile("[COMMON]\nMainForm=0,0,800,600,0,209,0,0,0,0,0,0\n");
  TStartSwitches switches;
  switches.AutoWrite = true;
  switches.DisableFtdi = true;
  const TLoadedSettings loaded = Load("", switches);
  EXPECT_TRUE(loaded.Boxes.AutoWrite);
  EXPECT_FALSE(loaded.SavedAutoWrite);
  EXPECT_TRUE(loaded.Boxes.DisableFtdi);

  // autowrite leaves the saved state in the file; disableftdi is saved like a choice.
  TSavedSettings saved;
  saved.Boxes = loaded.Boxes;
  saved.AutoWriteSwitch = true;
  saved.SavedAutoWrite = loaded.SavedAutoWrite;
  // With AutoWriteSwitch set, the saved 0 goes back into the AutoWrite field rather than the
  // switch's 1. DisableFtdi is written as the 1 in the ninth field.
  EXPECT_EQ(FormatMainForm(saved), "0,0,0,0,0,0,0,0,1,0,0,0");
}

// StartLoader is never read from the file, only from the switch.
TEST_F(SettingsFile, StartLoaderComesOnlyFromItsSwitch) {
  TStartSwitches switches;
  switches.StartLoader = true;
  EXPECT_TRUE(Load("", switches).Boxes.StartLoader);
  EXPECT_FALSE(Load().Boxes.StartLoader);
}

// The saved LastFile fills the file box only when the box is empty.
TEST_F(SettingsFile, LastFileOnlyForAnEmptyFileBox) {
  WriteFile("[COMMON]\nLastFile=/fw/last.eraw\n");
  EXPECT_EQ(Load().FileText, "/fw/last.eraw");
  EXPECT_EQ(Load("/cmd/Line.eraw").FileText, "/cmd/Line.eraw");
}

// An existing key is rewritten in place and keeps its stored spelling. A new key goes after its
// section's last entry, before the blank line. A new section is appended at the end. The BOM and
// CRLF endings are kept, and anything after a newline in a value is dropped, so no extra key
// appears.
TEST_F(SettingsFile, WritesRewriteInPlaceAndAppendToTheirSection) {
  WriteFile("\xEF\xBB\xBF; note\r\n[COMMON]\r\nMainForm=1\r\nextra=x\r\n\r\n[FILES]\r\n0=/a\r\n");
  TIniFile ini(Path());
  ASSERT_TRUE(ini.Write("common", "mainform", "2"));
  ASSERT_TRUE(ini.Write("COMMON", "LastFile", "/b"));
  ASSERT_TRUE(ini.Write("OTHER", "k", "v\nforged=1"));
  EXPECT_EQ(ReadFile(),
            "\xEF\xBB\xBF; note\r\n[COMMON]\r\nMainForm=2\r\nextra=x\r\nLastFile=/b\r\n\r\n"
            "[FILES]\r\n0=/a\r\n[OTHER]\r\nk=v\r\n");
  // Sections match in any case, and a key that is not there reads as nullopt.
  EXPECT_EQ(ini.Read("Files", "0"), "/a");
  EXPECT_EQ(ini.Read("FILES", "1"), std::nullopt);
}

// Non-ASCII UTF-8 text is written and read back unchanged.
TEST_F(SettingsFile, UnicodePathsSurvive) {
  TIniFile ini(Path());
  ASSERT_TRUE(ini.Write("COMMON", "LastFile", "/прошивки/новая.eraw"));
  EXPECT_EQ(ini.Read("COMMON", "LastFile"), "/прошивки/новая.eraw");
}

// A write into a missing folder fails and does not create that folder, so EnsureLanguageKey and
// SaveSettings both return false.
TEST_F(SettingsFile, FailedWriteStopsTheSave) {
  TIniFile ini(dir_ / "missing-folder" / kSettingsFileName);
  EXPECT_FALSE(EnsureLanguageKey(ini));
  EXPECT_FALSE(SaveSettings(ini, {}));
  EXPECT_FALSE(fs::exists(dir_ / "missing-folder"));

  // A folder where the file should be reads as missing and cannot be written.
  fs::create_directories(Path());
  TIniFile folder(Path());
  EXPECT_EQ(folder.Read("COMMON", "Language"), std::nullopt);
  EXPECT_FALSE(EnsureLanguageKey(folder));
}

// A writable program folder holds the settings and a Logs subfolder. Otherwise the relative
// XDG_CONFIG_HOME is ignored, so settings go to HOME/.config/VLFWLoader, and logs go under
// XDG_STATE_HOME.
TEST(SettingsFolders, ExecutableFolderWhenWritableElseXdg) {
#ifdef _WIN32
  GTEST_SKIP() << "the XDG folders are Linux's; Windows falls back to %LOCALAPPDATA%";
#endif
  const std::map<std::string, const char*> env = {{"HOME", "/home/tech"},
                                                  {"XDG_STATE_HOME", "/state"},
                                                  {"XDG_CONFIG_HOME", "relative/ignored"}};
  auto getEnv = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second;
  };
  const TDataFolders writable = ChooseDataFolders(
      "/opt/vl", [](const fs::path&) { return true; }, getEnv);
  EXPECT_EQ(writable.Settings, "/opt/vl");
  EXPECT_EQ(writable.Logs, "/opt/vl/Logs");
  const TDataFolders readOnly = ChooseDataFolders(
      "/usr/bin", [](const fs::path&) { return false; }, getEnv);
  EXPECT_EQ(readOnly.Settings, "/home/tech/.config/VLFWLoader");
  EXPECT_EQ(readOnly.Logs, "/state/VLFWLoader/Logs");
  // Installed programs keep nothing beside themselves, even when root can write there.
  for (const char* installed : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/bin/../bin"}) {
    const TDataFolders folders = ChooseDataFolders(
        installed, [](const fs::path&) { return true; }, getEnv);
    EXPECT_EQ(folders.Settings, "/home/tech/.config/VLFWLoader") << installed;
  }
  EXPECT_EQ(ChooseDataFolders(
                "/usr2/bin", [](const fs::path&) { return true; }, getEnv)
                .Settings,
            "/usr2/bin");
}

#ifdef _WIN32
// When the program folder is not writable, both folders move under LOCALAPPDATA, with Logs inside
// the settings folder.
TEST(SettingsFolders, ExecutableFolderWhenWritableElseLocalAppData) {
  const auto getEnv = [](const char* name) -> const char* {
    return std::string(name) == "LOCALAPPDATA" ? "C:\\Users\\tech\\AppData\\Local" : nullptr;
  };
  const std::filesystem::path exe = "C:\\Program Files\\VLFW";
  const TDataFolders writable = ChooseDataFolders(
      exe, [](auto&) { return true; }, getEnv);
  EXPECT_EQ(writable.Settings, exe);
  EXPECT_EQ(writable.Logs, exe / "Logs");
  const TDataFolders elsewhere = ChooseDataFolders(
      exe, [](auto&) { return false; }, getEnv);
  EXPECT_EQ(elsewhere.Settings,
            std::filesystem::path("C:\\Users\\tech\\AppData\\Local\\VLFWLoader"));
  EXPECT_EQ(elsewhere.Logs, elsewhere.Settings / "Logs");
}

// This call uses ChooseDataFolders' default environment lookup, so the value set through the wide
// API must come back with its characters unchanged.
TEST(SettingsFolders, LocalAppDataOutsideTheAnsiCodePage) {
  const std::wstring local = L"C:\\Users\\\u0422\u0435\u0445\\AppData\\Local";  // Тех
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));
  const TDataFolders folders =
      ChooseDataFolders("C:\\Program Files\\VLFW", [](auto&) { return false; });
  EXPECT_EQ(folders.Settings.wstring(), local + L"\\VLFWLoader");
}
#endif

}  // namespace
}  // namespace vlfw
