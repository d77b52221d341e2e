/*
 * Checks the platform file helpers. ReadWholeFile reads a file up to a size limit and names the
 * reason when it cannot. AppendToFile writes its header only when it creates the file, can end an
 * unterminated last line first, and takes back an append that does not fit whole. CheckAppendable
 * classifies a target without writing to it. WriteFileAtomically replaces a file without leaving a
 * temporary file behind. Each test works in its own mkdtemp folder, which TearDown removes.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/unprivileged.h"

namespace vlfw {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vlfw-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Owner permissions are added back first, so remove_all can delete the folder whatever
    // permissions a test left on it.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  fs::path Write(const std::string& name, std::string_view text) {
    const fs::path path = dir_ / name;
    // Binary mode writes exactly the given bytes. The size is cast to the stream's signed count
    // type.
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<long>(text.size()));
    return path;
  }
  std::string Read(const fs::path& path) {
    // A limit of 1 MiB, far above anything these tests write.
    const TFileContent file = ReadWholeFile(path, 1 << 20);
    EXPECT_TRUE(file.Ok()) << file.Detail;
    return {file.Bytes.begin(), file.Bytes.end()};
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(FilesTest, ReadWholeFileTellsWhyItCannot) {
  Write("five", "12345");
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);  // never waited for
  fs::create_symlink("five", dir_ / "link");
  struct TCase {
    fs::path Path;
    uint64_t Max;
    TFileError Error;
  };
  // The limit is inclusive: a 5-byte file reads with a limit of 5 and is too large at 4. A path
  // through a regular file, and an empty path, both count as not found.
  const TCase cases[] = {
      {dir_ / "five", 5, feNone},           {dir_ / "link", 5, feNone},  // reading follows links
      {dir_ / "five", 4, feTooLarge},       {dir_ / "none", 5, feNotFound},
      {dir_ / "five" / "x", 5, feNotFound}, {"", 5, feNotFound},
      {dir_ / "folder", 5, feFolder},       {dir_ / "fifo", 5, feNotRegular},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path.string());
    const TFileContent file = ReadWholeFile(c.Path, c.Max);
    EXPECT_EQ(file.Error, c.Error);
    // Detail is empty only on success, and Bytes is empty on every error.
    EXPECT_EQ(file.Detail.empty(), c.Error == feNone);
    EXPECT_EQ(file.Bytes, c.Error == feNone ? Bytes("12345") : std::vector<uint8_t>{});
  }
}

TEST_F(FilesTest, AppendCreatesWithTheHeaderOnceAndSyncs) {
  const fs::path path = dir_ / "log";
  const std::vector<uint8_t> header = Bytes("H");
  TAppendOptions options;
  options.Header = header;
  options.Sync = true;
  // The header "H" goes out only with the first append, which creates the file. The second append
  // adds no header.
  ASSERT_TRUE(AppendToFile(path, Bytes("one\n"), options).Ok());
  ASSERT_TRUE(AppendToFile(path, Bytes("two\n"), options).Ok());
  EXPECT_EQ(Read(path), "Hone\ntwo\n");
  // CheckAppendable leaves the contents as they were.
  EXPECT_TRUE(CheckAppendable(path).Ok());
  EXPECT_EQ(Read(path), "Hone\ntwo\n");
}

// Bytes go out whole, on a line of their own, or not at all: a file whose last line lacks its end
// gets the newline first; bytes that do not all fit (no room for them, as on a full disk) are
// taken back.
TEST_F(FilesTest, AppendGoesOutWholeOnALineOfItsOwnOrNotAtAll) {
  struct TCase {
    const char* Before;
    bool EndLastLine;
    rlim_t Room;  // the largest file the append may make; 0: as large as the system allows
    const char* After;
    TFileError Error;
  };
  // Adding "new\n" (4 bytes) to "old\n" (4 bytes) with room 6 lets only two bytes in. That short
  // write is taken back and reported as feFailed. To "old" (3 bytes) the newline comes first,
  // making 4, and room 5 lets one more in; rolling back removes that newline too. With room 4
  // nothing fits, which gives feTooLarge.
  const TCase cases[] = {
      {"", true, 0, "new\n", feNone},          {"old\n", true, 0, "old\nnew\n", feNone},
      {"old", true, 0, "old\nnew\n", feNone},  {"old", false, 0, "oldnew\n", feNone},
      {"old\n", true, 6, "old\n", feFailed},    // two of the four bytes fit: a short write
      {"old", true, 5, "old", feFailed},        // the newline and one byte fit
      {"old\n", true, 4, "old\n", feTooLarge},  // not one byte fits
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Before) + " room " + std::to_string(c.Room));
    const fs::path path = Write("report", c.Before);
    TAppendOptions options;
    options.EndLastLine = c.EndLastLine;
    // The limit holds for this call alone; SIGXFSZ is ignored, so the write fails instead.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit room = limit;
    // Room 0 keeps the current limit.
    if (c.Room != 0) room.rlim_cur = c.Room;
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    // SIGXFSZ would end the process by default. Ignored, it makes the oversized write fail with an
    // error instead.
    sigaction(SIGXFSZ, &ignore, &old);
    setrlimit(RLIMIT_FSIZE, &room);
    const TFileStatus appended = AppendToFile(path, Bytes("new\n"), options);
    // The limit and the signal are restored before the file is read back and before the next case
    // writes its file.
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(appended.Error, c.Error) << appended.Detail;
    EXPECT_EQ(Read(path), c.After);
  }
}

// A link is refused even though its target is a regular file, unlike ReadWholeFile, which follows
// links.
TEST_F(FilesTest, AppendRefusesLinksAndOtherFiles) {
  Write("target", "kept");
  fs::create_symlink("target", dir_ / "link");
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct TCase {
    const char* Name;
    TFileError Error;
  };
  const TCase cases[] = {{"link", feNotRegular},
                         {"fifo", feNotRegular},
                         {"folder", feFolder},
                         {"missing/file", feNotFound}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFileStatus appended = AppendToFile(dir_ / c.Name, Bytes("x"));
    EXPECT_EQ(appended.Error, c.Error);
    EXPECT_FALSE(appended.Detail.empty());
    // CheckAppendable gives the same reason as a failed append, without writing.
    EXPECT_EQ(CheckAppendable(dir_ / c.Name).Error, c.Error);
  }
  EXPECT_EQ(Read(dir_ / "target"), "kept");
}

// The replaced file keeps its 0600 mode, and only "out" remains in the folder.
TEST_F(FilesTest, WriteAtomicallyReplacesAndKeepsThePermissions) {
  const fs::path path = Write("out", "old contents");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(WriteFileAtomically(path, Bytes("new")).Ok());
  EXPECT_EQ(Read(path), "new");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Names(), std::vector<std::string>{"out"});  // no temporary file left

  // Empty content is written as a new, empty file.
  ASSERT_TRUE(WriteFileAtomically(dir_ / "fresh", Bytes("")).Ok());
  EXPECT_EQ(Read(dir_ / "fresh"), "");
}

TEST_F(FilesTest, WriteAtomicallyFailsWithoutLeavingATemporaryFile) {
  fs::create_directory(dir_ / "folder");
  const TFileStatus onFolder = WriteFileAtomically(dir_ / "folder", Bytes("x"));
  EXPECT_EQ(onFolder.Error, feFolder);
  EXPECT_EQ(WriteFileAtomically(dir_ / "missing" / "out", Bytes("x")).Error, feNotFound);
  EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

// Root may write any file, so the writes run as an unprivileged user.
TEST_F(FilesTest, WriteAtomicallyCanLeaveAReadOnlyFileAlone) {
  const fs::path path = Write("ini", "old");
  // The file becomes read-only for all, while the folder is opened to everyone so the unprivileged
  // child can create and rename files in it.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_, fs::perms::all);
  EXPECT_EQ(test::RunUnprivileged(
                [&] {
                  TReplaceOptions keep;
                  keep.KeepReadOnly = true;
                  // With KeepReadOnly the read-only file is refused with feDenied. Default options
                  // still replace it. The return codes 1 and 2 name the step that failed.
                  if (WriteFileAtomically(path, Bytes("kept?"), keep).Error != feDenied) return 1;
                  if (!WriteFileAtomically(path, Bytes("new"), {}).Ok()) return 2;
                  return 0;
                },
                "the child writing as an unprivileged user"),
            0);
  // Read back in the parent, the file holds the second write's content.
  EXPECT_EQ(Read(path), "new");
}

}  // namespace
}  // namespace vlfw
