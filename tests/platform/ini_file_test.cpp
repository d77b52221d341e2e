#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vlfw {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vlfw-ini-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

// The file is replaced whole on each write; a settings file that is a link stays a link and its
// target gets the new contents, with its byte-order mark and line ends.
TEST_F(IniFileTest, AWriteThroughALinkReplacesTheTargetAndKeepsTheLink) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
  fs::create_directory(dir_ / "real");
  std::ofstream(dir_ / "real" / "a.ini", std::ios::binary) << "\xEF\xBB\xBF[COMMON]\r\nx=1\r\n";
  fs::create_symlink(dir_ / "real" / "a.ini", dir_ / "a.ini");
  TIniFile ini(dir_ / "a.ini");
  ASSERT_TRUE(ini.Write("COMMON", "y", "2"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "a.ini"));
  EXPECT_EQ(Contents(dir_ / "real" / "a.ini"), "\xEF\xBB\xBF[COMMON]\r\nx=1\r\ny=2\r\n");
  EXPECT_EQ(ini.Read("common", "Y"), "2");
  // Nothing is left beside either name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vlfw
