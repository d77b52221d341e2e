// The file API with paths given as UTF-8 text, and (Windows) an image another program holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vlfw {
namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class TTextPaths : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vlfw-files-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // `name` in the test's folder, as UTF-8 text.
  std::string Utf8(const std::string& name) const {
    const std::u8string dir = dir_.u8string();
    return std::string(dir.begin(), dir.end()) + "/" + name;
  }
  std::filesystem::path dir_;
};

// Cyrillic letters lie outside the ANSI code page of a western Windows.
TEST_F(TTextPaths, CyrillicNamesWriteAppendAndRead) {
  const std::filesystem::path folder = PathFromUtf8(Utf8("образы"));
  std::filesystem::create_directory(folder);
  const std::filesystem::path image = PathFromUtf8(Utf8("образы/прошивка.eraw"));
  ASSERT_TRUE(WriteFileAtomically(image, Bytes("VLKS")).Ok());
  ASSERT_TRUE(AppendToFile(image, Bytes("-9.10")).Ok());
  const TFileContent read = ReadWholeFile(image, 1024);
  ASSERT_TRUE(read.Ok()) << read.Detail;
  EXPECT_EQ(std::string(read.Bytes.begin(), read.Bytes.end()), "VLKS-9.10");
  // The name on disk is the one asked for, not a code-page rendering of its bytes.
  EXPECT_TRUE(std::filesystem::exists(dir_ / std::filesystem::path(u8"образы/прошивка.eraw")));
}

TEST_F(TTextPaths, MissingFolderAndEmptyPathsSayWhich) {
  EXPECT_EQ(ReadWholeFile(PathFromUtf8(Utf8("нет.eraw")), 1024).Error, feNotFound);
  EXPECT_EQ(ReadWholeFile(PathFromUtf8(""), 1024).Error, feNotFound);
  EXPECT_EQ(ReadWholeFile(dir_, 1024).Error, feFolder);
  EXPECT_EQ(AppendToFile(PathFromUtf8(Utf8("нет/журнал.log")), Bytes("x")).Error, feNotFound);
}

#ifdef _WIN32
// Opened with no sharing, as the original loader opened images: a file another program holds
// cannot be read and says so.
TEST_F(TTextPaths, ImageHeldByAnotherProgramIsInUse) {
  const std::filesystem::path image = PathFromUtf8(Utf8("занят.eraw"));
  ASSERT_TRUE(WriteFileAtomically(image, Bytes("VLKS-9.10")).Ok());
  HANDLE holder = CreateFileW(image.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const TFileContent held = ReadWholeFile(image, 1024);
  CloseHandle(holder);
  EXPECT_EQ(held.Error, feInUse) << held.Detail;
  EXPECT_TRUE(ReadWholeFile(image, 1024).Ok());
}
#endif

}  // namespace
}  // namespace vlfw
