/*
 * Tests ParseCommandLine, which turns program arguments into switch flags and a chosen firmware
 * file. Whether a file exists comes from an injected predicate, so most cases need no real files.
 * One parameterized test runs a table of TCase rows; separate tests cover the remaining switches
 * and a directory given as an argument.
 */
#include "control/command_line.h"

#include <gtest/gtest.h>

#include <set>

namespace vlfw {
namespace {

// Field order matches the positional initializers in the table; rows that omit trailing fields
// keep their defaults.
struct TCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string File;  // expected FirmwareFile
  bool AutoWrite = false;
  bool External = false;
  bool FromCommandLine = false;
  std::vector<std::string> Missing = {};
};

// gtest calls this to print a parameter, so a failing row is shown by its name.
void PrintTo(const TCase& c, std::ostream* os) {
  *os << c.Name;
}

// The only paths the test predicate reports as existing. "/fw/none.Eraw" and "-none.eraw" are
// absent on purpose, to fill MissingImages.
const std::set<std::string> kFiles = {"/fw/New.ERAW",   "/fw/new.eraw", "-dash.eraw",
                                      "fw/Second.eraw", "/fw/New.raw",  "rel.eraw"};

class CommandLineTable : public testing::TestWithParam<TCase> {};

TEST_P(CommandLineTable, SetsFlagsAndFile) {
  const TCase& c = GetParam();
  const TCommandLine cl =
      ParseCommandLine(c.Args, [](const std::string& p) { return kFiles.count(p) != 0; });
  EXPECT_EQ(cl.FirmwareFile, c.File);
  EXPECT_EQ(cl.AutoWriteSwitch, c.AutoWrite);
  EXPECT_EQ(cl.ExternalFirmware, c.External);
  EXPECT_EQ(cl.FileFromCommandLine, c.FromCommandLine);
  EXPECT_EQ(cl.MissingImages, c.Missing);
}

// Switches match in any case, with one leading "/" or "-" or none; "--" and "=value" forms are
// ignored. An existing .eraw sets FirmwareFile, ExternalFirmware and FileFromCommandLine, and a
// later one replaces an earlier one. A missing .eraw is recorded, while .raw names are ignored
// whether present or not. "-fw/Second.eraw" loses its dash because only the name without it
// exists, while "-dash.eraw" exists as written and is kept whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTable,
    testing::Values(
        TCase{"SlashUpper", {"/AUTOWRITE"}, "", true}, TCase{"Dash", {"-autowrite"}, "", true},
        TCase{"Bare", {"autowrite"}, "", true}, TCase{"MixedCase", {"-AutoWrite"}, "", true},
        TCase{"DoubleDash", {"--autowrite"}, ""}, TCase{"WithValue", {"/autowrite=1"}, ""},
        TCase{"Empty", {"", "autowrite", ""}, "", true},
        // Paths keep the case they were typed in; the extension test ignores case.
        TCase{"UpperExtension", {"/fw/New.ERAW"}, "/fw/New.ERAW", false, true, true},
        TCase{"AbsolutePathIsNotASwitch", {"/fw/new.eraw"}, "/fw/new.eraw", false, true, true},
        TCase{"DashRemoved", {"-fw/Second.eraw"}, "fw/Second.eraw", false, true, true},
        TCase{"FileNamedWithDash", {"-dash.eraw"}, "-dash.eraw", false, true, true},
        TCase{"RawIgnored", {"/fw/New.raw"}, ""},
        TCase{"MissingIsRecorded",
              {"/fw/none.Eraw", "autowrite"},
              "",
              true,
              false,
              false,
              {"/fw/none.Eraw"}},
        TCase{"MissingBesideAFile",
              {"-none.eraw", "rel.eraw"},
              "rel.eraw",
              false,
              true,
              true,
              {"-none.eraw"}},
        TCase{"MissingRawIgnored", {"/fw/none.raw"}, ""},
        TCase{"SecondWins", {"/fw/New.ERAW", "rel.eraw"}, "rel.eraw", false, true, true},
        TCase{"ExternSwitchOnly", {"externfirmware"}, "", false, true, false},
        TCase{"UnknownIgnored", {"hello", "/x", "-"}, ""}),
    [](const testing::TestParamInfo<TCase>& p) { return std::string(p.param.Name); });

// Five switches, each with a different prefix and case, each set only their own flag.
TEST(CommandLine, EverySwitchSetsItsOwnFlag) {
  const TCommandLine cl = ParseCommandLine(
      {"/DontCheckCpbl", "-DISABLEFTDI", "startapp", "AutoClose", "/usestartloader"},
      [](const std::string&) { return false; });
  EXPECT_TRUE(cl.SkipCompatibilityCheck);
  EXPECT_TRUE(cl.DisableFtdiSwitch);
  EXPECT_TRUE(cl.StartAppSwitch);
  EXPECT_TRUE(cl.AutoCloseSwitch);
  EXPECT_TRUE(cl.StartLoaderSwitch);
  EXPECT_FALSE(cl.AutoWriteSwitch);
  EXPECT_FALSE(cl.ExternalFirmware);
}

// RegularFileExists rejects a directory, and the parse below uses ParseCommandLine's default
// existence check.
TEST(CommandLine, DirectoryIsNoFile) {
  EXPECT_FALSE(RegularFileExists("/"));
  const TCommandLine cl = ParseCommandLine({std::string(testing::TempDir())});
  EXPECT_FALSE(cl.FileFromCommandLine);
}

}  // namespace
}  // namespace vlfw
