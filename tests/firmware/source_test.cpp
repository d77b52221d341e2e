/*
 * Tests ReadImageFile on files written into a fresh temporary directory: whole-file reads, empty
 * files, missing paths, folders, a FIFO, a file whose mode forbids reading, and sparse files above
 * kMaxImageFileSize. When the build defines the carried-file macros, it also checks that
 * CarriedImage matches the linked file and, for the sample, its parsed layout.
 */
#include "firmware/source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/image.h"
#include "log/log.h"
#include "support/unprivileged.h"

namespace vlfw {
namespace {

namespace fs = std::filesystem;

class ReadImageFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the pattern string then holds the created path;
    // TearDown removes the whole tree.
    std::string pattern = (fs::temp_directory_path() / "vlfw-source-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir_;
};

TEST_F(ReadImageFileTest, ReadsTheWholeFile) {
  const std::vector<uint8_t> bytes = {0, 1, 2, 0xFF, 0x80};
  const TImageFile file = ReadImageFile(Write("a.eraw", bytes));
  EXPECT_EQ(file.Error, reNone);
  EXPECT_EQ(file.Bytes, bytes);
}

TEST_F(ReadImageFileTest, EmptyFileIsReadAsNoBytes) {
  const TImageFile file = ReadImageFile(Write("empty.eraw", {}));
  EXPECT_EQ(file.Error, reNone);
  EXPECT_TRUE(file.Bytes.empty());
}

TEST_F(ReadImageFileTest, MissingPathsAndFolders) {
  EXPECT_EQ(ReadImageFile(dir_ / "none.eraw").Error, reMissing);
  // An empty path and a path under a folder that does not exist both count as missing; the
  // directory itself gives reFolder.
  EXPECT_EQ(ReadImageFile("").Error, reMissing);
  EXPECT_EQ(ReadImageFile(dir_).Error, reFolder);
  EXPECT_EQ(ReadImageFile(dir_ / "none" / "a.eraw").Error, reMissing);
}

TEST_F(ReadImageFileTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading would block until a writer appears, so a read that waited would
  // hang the test; the expected result is reCannotOpen.
  EXPECT_EQ(ReadImageFile(fifo).Error, reCannotOpen);
}

// Root opens any file, so the read runs as an unprivileged user.
TEST_F(ReadImageFileTest, UnreadableFile) {
  const fs::path path = Write("locked.eraw", {1, 2, 3});
  // The file gets no permissions at all, while others_exec on the folder lets the unprivileged
  // child reach it, so the refusal comes from the file's own mode.
  fs::permissions(path, fs::perms::none);
  fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
  // The child returns the error code as an int.
  EXPECT_EQ(test::RunUnprivileged([&] { return static_cast<int>(ReadImageFile(path).Error); },
                                  "the child reading as an unprivileged user"),
            static_cast<int>(reCannotOpen));
}

TEST_F(ReadImageFileTest, FilesAboveTheContainerLimitAreRefusedUnread) {
  // Sparse files: sizes no container can have cost no disk space and must not be read.
  for (const uint64_t size : {kMaxImageFileSize + 1, uint64_t{1} << 30, (uint64_t{1} << 30) + 1}) {
    const fs::path path = Write("huge.eraw", {});
    fs::resize_file(path, size);
    const TImageFile file = ReadImageFile(path);
    EXPECT_EQ(file.Error, reTooLarge) << size;
    EXPECT_TRUE(file.Bytes.empty()) << size;
  }
  // The largest container that could load is still read.
  const fs::path path = Write("largest.eraw", {});
  // A file of exactly kMaxImageFileSize bytes is read in full.
  fs::resize_file(path, kMaxImageFileSize);
  EXPECT_EQ(ReadImageFile(path).Bytes.size(), kMaxImageFileSize);
}

#ifdef VLFW_CARRIED_FILE
TEST(CarriedImage, IsTheLinkedContainer) {
  const TImageFile file = ReadImageFile(VLFW_CARRIED_FILE);
  ASSERT_EQ(file.Error, reNone);
  const std::span<const uint8_t> carried = CarriedImage();
  // Compares the bytes linked into the program with the file named by VLFW_CARRIED_FILE.
  EXPECT_TRUE(std::equal(carried.begin(), carried.end(), file.Bytes.begin(), file.Bytes.end()));
}
#endif

#if VLFW_CARRIED_IS_SAMPLE
class NoLog : public ILog {
 public:
  // Any logged message fails the test.
  void LogDevice(TLogKind, int32_t, const std::string& text) override { ADD_FAILURE() << text; }
};

TEST(CarriedImage, SampleHasTheCarriedLayout) {
  const std::span<const uint8_t> carried = CarriedImage();
  // 38 header bytes plus 655,360 data bytes, the same layout that CarriedLayout builds.
  ASSERT_EQ(carried.size(), 655398u);
  TFirmwareVersion record;
  TBlockList blocks;
  NoLog log;
  ASSERT_TRUE(ParseImage(carried.data(), carried.size(), record, blocks, log));
  EXPECT_EQ(record.VersionText(), "VLKS-9.10");
  EXPECT_EQ(record.DateText(), "14-11-2026 09:30:00");
  EXPECT_EQ(record.StartAddress, 0u);
  EXPECT_EQ(record.SdId, 0xFFFFFFFFu);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->Size, 655360u);
  // No 4 KiB of 0xFF anywhere in the data, so no sector of it reads as empty.
  size_t run = 0;
  for (uint8_t byte : blocks[0]->Data) {
    run = byte == 0xFF ? run + 1 : 0;
    ASSERT_LT(run, 4096u);
  }
}
#endif

}  // namespace
}  // namespace vlfw
