// vlfw end to end: the built program on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "firmware/image.h"
#include "firmware/pack.h"
#include "support/process.h"
#include "support/product.h"

extern char** environ;

namespace vlfw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// `exitCode` stays -1 when the program could not be started or ended by a signal, so neither case
// can pass for a real exit code.
struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string rather than
// failing.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file. An empty vector leaves an empty file, which the oversized-file
// test then grows.
void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Each test gets its own fresh temporary folder, so files and captured output never leak between
// tests.
class VlfwTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's own writable buffer.
    // `dir_` is set only once that has succeeded.
    std::string pattern = (fs::temp_directory_path() / "vlfw-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Removes the folder with everything the test and vlfw wrote into it.
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a program with its output captured in files (no pipes to fill up).
  Result Run(const char* program, const std::vector<std::string>& args) {
    // The same two files in the test's folder take the output of every run in a test. They count
    // among the folder's entries in the test of pack's output.
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    Result result;
    const pid_t pid =
        test::SpawnToFiles(argv, test::EnvironmentWith(std::vector<std::string>{}), out, err);
    // If spawning failed, the empty result with exit code -1 is returned, so the caller's checks
    // fail instead of waiting for nothing.
    EXPECT_GT(pid, 0) << program;
    if (pid <= 0) return result;
    // The wait is bounded by the children's safety net and names "the end of" the program, so a
    // hung vlfw fails the test rather than blocking it.
    const int code =
        test::WaitForExit(pid, test::DeadlineIn(test::kChildSafetyNetMs), "the end of " + argv[0]);
    // A code of 128 or more means a signal ended the child, and code - 128 is that signal's
    // number. Such a run gets -1 as its exit code.
    EXPECT_LT(code, 128) << "killed by a signal: " << code - 128;
    result.exitCode = code < 128 ? code : -1;
    // Line ends are made LF, so expectations are written with "\n" alone.
    result.out = test::WithLfLineEnds(ReadAll(out));
    result.err = test::WithLfLineEnds(ReadAll(err));
    return result;
  }
  Result Vlfw(const std::vector<std::string>& args) {
    // VLFW_TEST_EXE, when set, names the program to test in place of the built VLFW_EXE.
    return Run(EnvironmentOr("VLFW_TEST_EXE", VLFW_EXE).c_str(), args);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Packs `data` through vlfw and gives the container's path.
  std::string Pack(const std::string& name, const std::vector<uint8_t>& data,
                   std::vector<std::string> options) {
    // Writes the raw data beside the container as NAME.data and packs it into NAME, with the extra
    // options at the end. A failed pack is reported, yet the path is still returned.
    WriteAll(dir_ / (name + ".data"), data);
    std::vector<std::string> args = {"image", "pack",    "--data", Path(name + ".data"),
                                     "-o",    Path(name)};
    args.insert(args.end(), options.begin(), options.end());
    const Result packed = Vlfw(args);
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    return Path(name);
  }

  fs::path dir_;
};

TEST_F(VlfwTest, PackThenInfoRoundTrip) {
  // --address takes two values. They come back below as startAddress 0x1000 and as sdId
  // 0xFFFFFFFF.
  const std::string image = Pack("a.eraw", SampleData(1000, 9),
                                 {"--version", "VLBT-1.04b", "--date", "5.3.2019 14:07:09",
                                  "--address", "0x1000", "4294967295"});
  const Result info = Vlfw({"image", "info", image, "--json"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.err, "");
  const json j = json::parse(info.out);
  // 10 and 17 are the lengths of the version and date texts and 1000 is the data, for 1045 bytes
  // in all.
  EXPECT_EQ(j["fileSize"], 8 + 10 + 2 + 17 + 8 + 1000);
  EXPECT_EQ(j["totalSize"], j["fileSize"]);
  EXPECT_EQ(j["hasDate"], true);
  EXPECT_EQ(j["hasAddressPair"], true);
  EXPECT_EQ(j["checksum"]["stored"], j["checksum"]["computed"]);
  EXPECT_EQ(j["versionText"], "VLBT-1.04b");
  EXPECT_EQ(j["dateText"], "5.3.2019 14:07:09");
  EXPECT_EQ(j["dataSize"], 1000);
  EXPECT_EQ(j["accepted"], true);
  EXPECT_EQ(j["messages"], json::array());
  const json& r = j["record"];
  EXPECT_EQ(r["family"], "VLBT");
  // "1.04" is read as the number 104, and the "b" after it becomes the suffix.
  EXPECT_EQ(r["version"], 104);
  EXPECT_EQ(r["suffix"], "b");
  EXPECT_EQ(r["versionText"], "VLBT-1.04b");
  // The record gives the build date in its own form: two-digit day and month, joined by dashes.
  EXPECT_EQ(r["buildDateText"], "05-03-2019 14:07:09");
  EXPECT_EQ(r["startAddress"], 0x1000);
  EXPECT_EQ(r["sdId"], 0xFFFFFFFFu);
  EXPECT_EQ(r["isVlbt"], true);
  EXPECT_EQ(r["blockSize"], 1000);
  EXPECT_EQ(r["blockAddress"], -1);

  const Result text = Vlfw({"image", "info", image});
  EXPECT_EQ(text.exitCode, 0);
  // The text form pads each label to a fixed column, so the spaces are part of what is matched.
  EXPECT_NE(text.out.find("verdict         accepted\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  IsVlbt        yes\n"), std::string::npos) << text.out;
}

TEST_F(VlfwTest, TheCarriedImage) {
  const Result carried = Vlfw({"image", "info", "--carried", "--json"});
  ASSERT_EQ(carried.exitCode, 0) << carried.err;
  const json j = json::parse(carried.out);
  EXPECT_EQ(j["accepted"], true);
  // Header and data together make up the whole file, with no bytes left after the data.
  EXPECT_EQ(j["headerSize"].get<int>() + j["dataSize"].get<int>(), j["fileSize"].get<int>());
#ifdef VLFW_STAGE0_EXE
  // The first-stage program carries nothing: the loader's load fails. (A build step: only this
  // build's vlfw has one.)
  if (test::ProductReplaced()) return;
  // Runs the first-stage program itself rather than vlfw, and expects exit 1 with the loader's
  // failure line.
  const Result none = Run(VLFW_STAGE0_EXE, {"image", "info", "--carried"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "vlfw: this program carries no image\nFirmware loading error\n");
#endif
}

// `err` holds the loader's messages as stderr shows them, one per line. In the JSON form they
// become the "messages" list.
struct RejectCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int exitCode;
  std::string err;  // {} stands for the file's path
  // vlfw's own word on a file that is no container (stderr before the messages; JSON "problem")
  std::string problem = "";
};

// Packs `dataSize` bytes of sample data (seed 1) with the given version, an optional date and no
// address pair, giving the container's bytes.
std::vector<uint8_t> Valid(size_t dataSize, const char* version, const char* date) {
  const std::vector<uint8_t> data = SampleData(dataSize, 1);
  std::vector<uint8_t> out;
  PackImage({.Data = data,
             .Version = version,
             .Date = date ? std::optional<std::string_view>(date) : std::nullopt,
             .AddressPair = std::nullopt},
            out);
  return out;
}

TEST_F(VlfwTest, InfoReportsTheLoadersMessages) {
  // One byte after a valid container. Its first word still gives 27 bytes while the file has 28,
  // which the "extra" case expects.
  std::vector<uint8_t> extraByte = Valid(10, "VLKS-9.10", nullptr);
  extraByte.push_back(0);
  std::vector<uint8_t> badSum = Valid(10, "VLKS-9.10", nullptr);
  // Flipping one bit of byte 4 is expected to give the CRC error and nothing else.
  badSum[4] ^= 1;
  // 31 bytes of plain text, which vlfw must call no container rather than a damaged one.
  const std::string text = "hello this is text\nsecond line\n";
  const RejectCase cases[] = {
      {"empty",
       {},
       1,
       "Firmware loading error\n",
       "vlfw: not an image container: 0 bytes is shorter than a container's header\n"},
      {"short",
       {1, 2, 3},
       1,
       "Firmware loading error\n",
       "vlfw: not an image container: 3 bytes is shorter than a container's header\n"},
      {"cut", {0x08, 0, 0, 0, 0x08, 0, 0xFF, 0xFF}, 1, "Firmware loading error\n"},
      {"extra", extraByte, 1, "Wrong firmware size\nFirmware loading error\n",
       "vlfw: not an image container, or a damaged one: its first word gives a size of 27 bytes, "
       "the file has 28\n"},
      {"text.txt", std::vector<uint8_t>(text.begin(), text.end()), 1,
       "Wrong firmware size\nFirmware loading error\n",
       "vlfw: not an image container, or a damaged one: its first word gives a size of 745301352 "
       "bytes, the file "
       "has 31\n"},
      {"sum", badSum, 1, "Firmware CRC error\nFirmware loading error\n"},
      {"nodash", Valid(10, "VLKS9.10", nullptr), 1, "Firmware loading error\n"},
      {"huge", Valid(kMaxBlockSize + 1, "VLKS-9.10", nullptr), 1,
       "Firmware block size is too big\n"},
      {"limit", Valid(kMaxBlockSize, "VLKS-9.10", nullptr), 0, ""},
      {"date", Valid(10, "VLKS-9.10", "31.04.2020 10:00:00"), 0,
       "Compilation time decoding error\n"},
  };
  // Each case is written to a file named after the case, so a failure message names the file too.
  for (const RejectCase& c : cases) {
    WriteAll(dir_ / c.name, c.bytes);
    const Result r = Vlfw({"image", "info", Path(c.name)});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
    // On stderr, vlfw's own line about a file that is no container comes before the loader's
    // messages.
    EXPECT_EQ(r.err, c.problem + c.err) << c.name;
    // No header fields are shown for what is no container.
    if (!c.problem.empty()) {
      EXPECT_EQ(r.out.find("total size"), std::string::npos) << r.out;
    }
    // The verdict is accepted exactly when the case expects exit code 0, warnings or not, as the
    // "date" case shows.
    EXPECT_NE(
        r.out.find(c.exitCode == 0 ? "verdict         accepted\n" : "verdict         rejected\n"),
        std::string::npos)
        << c.name;
    // The JSON form carries the same messages.
    const Result j = Vlfw({"image", "info", Path(c.name), "--json"});
    EXPECT_EQ(j.exitCode, c.exitCode) << c.name;
    // With --json, stderr stays empty and the messages move into the JSON.
    EXPECT_EQ(j.err, "") << c.name;
    const json parsed = json::parse(j.out);
    // Joins the messages' texts, each followed by a newline, so they compare against the same
    // `err` as stderr.
    std::string joined;
    for (const json& m : parsed["messages"]) {
      joined += m["text"].get<std::string>() + "\n";
    }
    EXPECT_EQ(joined, c.err) << c.name;
    // "problem" is the line without its newline, and null when vlfw had nothing of its own to say.
    EXPECT_EQ(parsed["problem"],
              c.problem.empty() ? json(nullptr) : json(c.problem.substr(0, c.problem.size() - 1)))
        << c.name;
  }
}

TEST_F(VlfwTest, InfoOnFilesThatCannotBeRead) {
  const std::string missing = Path("missing.eraw");
  Result r = Vlfw({"image", "info", missing});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Firmware loading: File " + missing + " not found\nFirmware loading error\n");

  // --lang ru translates the loader's messages as well as vlfw's own.
  r = Vlfw({"--lang", "ru", "image", "info", missing});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Загрузка прошивки: Файл " + missing + " не найден\nОшибка загрузки прошивки\n");

  r = Vlfw({"image", "info", dir_.string()});  // a folder is no file
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vlfw: " + dir_.string() + ": is a folder, not a file\nFirmware loading error\n");

  // WriteAll leaves an empty file, then resize_file grows it to 2^30 + 1 bytes. That is two past
  // the limit of 1073741823 (2^30 - 1) and takes no disk space.
  const fs::path huge = dir_ / "huge.eraw";
  WriteAll(huge, {});
  fs::resize_file(huge, (uintmax_t{1} << 30) + 1);  // sparse
  r = Vlfw({"image", "info", huge.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vlfw: " + huge.string() +
                       ": too large (an image holds at most 1073741823 bytes)\n"
                       "Firmware loading error\n");
  r = Vlfw({"image", "info", huge.string(), "--json"});
  EXPECT_EQ(r.exitCode, 1);
  // Even a refused file gives a JSON object on stdout, with the problem, accepted false and a null
  // record.
  const json j = json::parse(r.out);
  EXPECT_EQ(j["problem"],
            "vlfw: " + huge.string() + ": too large (an image holds at most 1073741823 bytes)");
  EXPECT_EQ(j["accepted"], false);
  EXPECT_EQ(j["record"], nullptr);
}

TEST_F(VlfwTest, HostileTextsAreEscapedAndJsonStaysValid) {
  // The version holds an escape sequence, a 0xFF byte and a bell. The date is an invalid UTF-8
  // pair and no date.
  const std::string image =
      Pack("hostile.eraw", {1, 2}, {"--version", "\x1B[2J\xFFVL-1.0\x07", "--date", "\xC3("});
  const Result text = Vlfw({"image", "info", image});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  // Neither raw byte reaches the text output; the quoted, escaped form is shown in their place.
  EXPECT_EQ(text.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(text.out.find('\xFF'), std::string::npos);
  EXPECT_NE(text.out.find("\"\\x1B[2J\\xFFVL-1.0\\x07\""), std::string::npos) << text.out;
  // A date that cannot be decoded is a warning: exit code 0 with the message on stderr.
  EXPECT_EQ(text.err, "Compilation time decoding error\n");

  const Result j = Vlfw({"image", "info", image, "--json"});
  EXPECT_EQ(j.exitCode, 0);
  // Parsing is the check itself, because the library rejects invalid UTF-8.
  const json parsed = json::parse(j.out);  // throws on invalid UTF-8
  // The family is the version text before its dash, with 0xFF replaced by U+FFFD (EF BF BD). There
  // is nothing after "1.0" to form a suffix.
  EXPECT_EQ(parsed["record"]["family"], "\x1B[2J\xEF\xBF\xBDVL");
  EXPECT_EQ(parsed["record"]["suffix"], "");
}

// Usage errors give exit code 2 and file errors 3. In every case no output file is left behind.
TEST_F(VlfwTest, PackRefusesWhatItCannotDo) {
  WriteAll(dir_ / "data", {1, 2, 3});
  const std::string data = Path("data");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string errStart;
  } cases[] = {
      {{"image", "pack", "--version", "A-1.0", "-o", Path("o")}, 2, "vlfw: --data is required"},
      {{"image", "pack", "--data", data, "-o", Path("o")}, 2, "vlfw: --version is required"},
      {{"image", "pack", "--data", data, "--version", "A-1.0"}, 2, "vlfw: -o is required"},
      {{"image", "pack", "--data", data, "--version"}, 2, "vlfw: --version needs a value"},
      {{"image", "pack", "--data", data, "--version", "A-1.0", "--address", "1", "-o", Path("o")},
       2,
       "vlfw: invalid value \"-o\" for --address"},
      {{"image", "pack", "--data", data, "--version", "A-1.0", "--address", "0x100000000", "1",
        "-o", Path("o")},
       2,
       "vlfw: invalid value \"0x100000000\" for --address"},
      {{"image", "pack", "--data", data, "--version", "A-1.0", "--bogus", "-o", Path("o")},
       2,
       "vlfw: unknown option or extra argument \"--bogus\""},
      {{"image", "pack", "--data", Path("none"), "--version", "A-1.0", "-o", Path("o")},
       3,
       "vlfw: " + Path("none") + ": no such file"},
      {{"image", "pack", "--data", data, "--version", "A-1.0", "-o", Path("no/such/dir/o")},
       3,
       "vlfw: cannot write " + Path("no/such/dir/o") + ": "},
  };
  for (const auto& c : cases) {
    const Result r = Vlfw(c.args);
    // Only the start of stderr is compared, because the text after it (for example the system's
    // reason for a failed write) varies.
    EXPECT_EQ(r.exitCode, c.exitCode) << c.errStart;
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    // Refused packs leave no output file, even when the failure comes after the data was read.
    EXPECT_FALSE(fs::exists(dir_ / "o")) << c.errStart;
  }
}

// Texts longer than the container's 16-bit lengths. (Longer than a Windows command line, too.)
TEST_F(VlfwTest, PackRefusesTextsTheContainerCannotHold) {
  // 65536 is one more than a 16-bit length can hold. Both refusals give exit code 3.
  WriteAll(dir_ / "data", {1, 2, 3});
  const std::string data = Path("data");
  const struct {
    std::vector<std::string> args;
    std::string errStart;
  } cases[] = {
      {{"image", "pack", "--data", data, "--version", std::string(65536, 'v'), "-o", Path("o")},
       "vlfw: the version text is longer than 65535 bytes"},
      {{"image", "pack", "--data", data, "--version", "A-1.0", "--date", std::string(65536, 'd'),
        "-o", Path("o")},
       "vlfw: the date text is longer than 65535 bytes"},
  };
  for (const auto& c : cases) {
    const Result r = Vlfw(c.args);
    EXPECT_EQ(r.exitCode, 3) << c.errStart;
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "o")) << c.errStart;
  }
}

// `vlfw COMMAND --help` shows that command and the one table of exit codes, which every
// subcommand shares.
TEST_F(VlfwTest, CommandHelpShowsThatCommandOnly) {
  const struct {
    std::string command;
    std::string shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {"update", "  update [--image FILE]", {"  scan [", "  image info"}},
      {"scan", "  scan [--com PATH]", {"  update [", "  image info"}},
      {"image", "  image pack --data FILE", {"  update [", "  scan ["}},
  };
  // Each command's help must show its own synopsis line and none of the others'.
  for (const auto& c : cases) {
    const Result r = Vlfw({c.command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << c.command;
    // The help must start with "Usage: vlfw", the synopsis form help2man reads.
    EXPECT_TRUE(r.out.starts_with("Usage: vlfw")) << r.out;  // help2man's synopsis
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    for (const auto& hidden : c.hidden) EXPECT_EQ(r.out.find(hidden), std::string::npos) << r.out;
    // Two rows of the shared exit-code table stand for all of it in every command's help.
    EXPECT_NE(r.out.find("  8   no driver library"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  10  internal error"), std::string::npos) << r.out;
  }
}

// The image's SHA-256: shown by info, written beside the image by pack in sha256sum's format
// (checked by sha256sum itself), and pinned by update before any device is touched.
TEST_F(VlfwTest, Sha256IsShownWrittenAndPinned) {
  WriteAll(dir_ / "data", SampleData(100000, 4));  // beyond the checksum's range
  const Result packed = Vlfw({"image", "pack", "--data", Path("data"), "--version", "VLKS-9.10",
                              "--sha256", "-o", Path("a.eraw")});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  // sha256sum's output starts with the 64 hex digits of the digest.
  const Result sum = Run("/usr/bin/sha256sum", {Path("a.eraw")});
  ASSERT_EQ(sum.exitCode, 0);
  const std::string digest = sum.out.substr(0, 64);
  // The digest file holds the digest, two spaces and the image's bare file name, as sha256sum
  // writes it, so sha256sum can check it.
  EXPECT_EQ(ReadAll(dir_ / "a.eraw.sha256"), digest + "  a.eraw\n");

  const Result info = Vlfw({"image", "info", Path("a.eraw"), "--json"});
  EXPECT_EQ(json::parse(info.out)["sha256"], digest);
  EXPECT_NE(Vlfw({"image", "info", Path("a.eraw")}).out.find("SHA-256         " + digest + "\n"),
            std::string::npos);

  // A corrupted data byte keeps the header's checksum right, so only the digest tells.
  std::string bytes = ReadAll(dir_ / "a.eraw");
  // The last byte is data, and flipping its low bit is what the header's checksum is said to miss.
  bytes[bytes.size() - 1] ^= 0x01;
  WriteAll(dir_ / "b.eraw", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  // info alone still accepts the corrupted image.
  EXPECT_EQ(Vlfw({"image", "info", Path("b.eraw")}).exitCode, 0);
  // With --sha256, update compares the digest first and refuses with exit code 1 before loading
  // the image or looking for a device.
  const Result refused = Vlfw(
      {"update", "--image", Path("b.eraw"), "--sha256", digest, "--timeout", "30", "--no-ftdi"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.starts_with("vlfw: " + Path("b.eraw") + ": SHA-256 is ")) << refused.err;
  EXPECT_EQ(refused.out, "");  // nothing loaded, no device looked for
  // The same digest in upper case must be accepted, so the comparison ignores case.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Result pinned = Vlfw(
      {"update", "--image", Path("a.eraw"), "--sha256", upper, "--timeout", "30", "--no-ftdi"});
  // Whatever follows without devices, it is not the digest refusal: not exit code 1 and no word of
  // SHA-256.
  EXPECT_NE(pinned.exitCode, 1) << pinned.err;
  EXPECT_EQ(pinned.err.find("SHA-256"), std::string::npos) << pinned.err;
}

TEST_F(VlfwTest, UsageAndDispatch) {
  // The full help starts with the synopsis and lists the exit codes and every command's usage.
  const Result help = Vlfw({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: vlfw [--lang en|ru] COMMAND")) << help.out;
  EXPECT_NE(help.out.find("Exit codes:"), std::string::npos);
  EXPECT_NE(help.out.find("image pack --data FILE"), std::string::npos);
  EXPECT_EQ(Vlfw({"image", "info", "--help"}).exitCode, 0);

  const struct {
    std::vector<std::string> args;
    std::string errStart;
  } cases[] = {
      {{}, "Usage: vlfw"},
      {{"frobnicate"}, "vlfw: unknown command \"frobnicate\""},
      {{"image"}, "vlfw: image info|pack|sample-data is required"},
      {{"image", "explode"}, "vlfw: unknown command \"image explode\""},
      {{"image", "info"}, "vlfw: FILE or --carried is required"},
      {{"image", "info", "a", "b"}, "vlfw: unknown option or extra argument \"b\""},
      {{"image", "info", "a", "--carried"}, "vlfw: FILE or --carried is required"},
      {{"--lang", "de", "image", "info", "a"}, "vlfw: invalid value \"de\" for --lang"},
      {{"image", "info", "a", "--lang"}, "vlfw: --lang needs a value"},
      {{"image", "sample-data", "-o", Path("o")}, "vlfw: --size is required"},
      {{"image", "sample-data", "--size", "2000000000", "-o", Path("o")},
       "vlfw: invalid value \"2000000000\" for --size"},
      // What the user typed is shown, never acted on by the terminal.
      {{"scan", "--bogus\x1B]0;x\x07"},
       "vlfw: unknown option or extra argument \"--bogus\\x1B]0;x\\x07\""},
      {{"update", "--serial"}, "vlfw: --serial needs a value"},
      {{"update", "--sha256", "abc"}, "vlfw: invalid value \"abc\" for --sha256"},
      // Every number: no overflow, no sign, nothing after the digits.
      {{"update", "--serial", "99999999999"}, "vlfw: invalid value \"99999999999\" for --serial"},
      {{"update", "--serial", "2147483648"}, "vlfw: invalid value \"2147483648\" for --serial"},
      {{"update", "--serial", "-5"}, "vlfw: invalid value \"-5\" for --serial"},
      {{"update", "--serial", "+5"}, "vlfw: invalid value \"+5\" for --serial"},
      {{"update", "--serial", "12x"}, "vlfw: invalid value \"12x\" for --serial"},
      {{"update", "--serial", ""}, "vlfw: invalid value \"\" for --serial"},
      {{"update", "--timeout", "+5"}, "vlfw: invalid value \"+5\" for --timeout"},
      {{"update", "--timeout", " 5"}, "vlfw: invalid value \" 5\" for --timeout"},
      {{"update", "--timeout", "5s"}, "vlfw: invalid value \"5s\" for --timeout"},
      {{"update", "--timeout", "1e3"}, "vlfw: invalid value \"1e3\" for --timeout"},
      {{"update", "--timeout", "0"}, "vlfw: invalid value \"0\" for --timeout"},
      {{"update", "--timeout", "99999999999999999999"},
       "vlfw: invalid value \"99999999999999999999\" for --timeout"},
      {{"image", "sample-data", "--size", "-1", "-o", Path("o")},
       "vlfw: invalid value \"-1\" for --size"},
      {{"image", "sample-data", "--size", "1", "--seed", "18446744073709551616", "-o", Path("o")},
       "vlfw: invalid value \"18446744073709551616\" for --seed"},
  };
  for (const auto& c : cases) {
    const Result r = Vlfw(c.args);
    // Every usage error gives exit code 2, whatever the command.
    EXPECT_EQ(r.exitCode, 2) << c.errStart;
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
  }
}

// Bytes that are not UTF-8 are shown escaped too. (A Windows command line, UTF-16, cannot carry
// them.)
TEST_F(VlfwTest, ArgumentBytesThatAreNotUtf8AreShownEscaped) {
  // A lone 0xFF byte is not UTF-8 and is shown as the four characters \xFF.
  const Result r = Vlfw({"update", "\xFF"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.starts_with("vlfw: unknown option or extra argument \"\\xFF\"")) << r.err;
}

// --lang ru: vlfw's own texts in Russian too; English is the default and unchanged by --lang en.
TEST_F(VlfwTest, LangRuTranslatesVlfwsOwnTexts) {
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--lang", "ru", "--help"}, "Использование: vlfw [--lang en|ru] КОМАНДА", ""},
      {{"--lang", "ru", "--help"}, "\nКоды завершения:\n  0   успешно\n", ""},
      {{"--lang", "ru", "update", "--help"}, "обновление без оператора", ""},
      {{"--lang", "ru", "scan", "--bogus"}, "", "vlfw: неизвестный параметр или лишний аргумент"},
  };
  // Each case checks only that its text appears somewhere; an empty expected text always matches.
  for (const auto& c : cases) {
    const Result r = Vlfw(c.args);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  const Result en = Vlfw({"--help"});
  // English is the default, so --lang en changes nothing in the help.
  EXPECT_EQ(Vlfw({"--lang", "en", "--help"}).out, en.out);
  EXPECT_EQ(en.out.find("Использование"), std::string::npos);
}

// Without a D2XX library that binds, FTDI devices are reached through the kernel's driver, and
// vlfw says so.
TEST_F(VlfwTest, SaysWhatServesFtdiDevices) {
  // vlfw is pointed at an empty sysfs tree and at libraries that do not exist, so no device and no
  // vendor library can be found.
  fs::create_directories(dir_ / "sys/class/tty");
  setenv("VLFW_SYSFS_ROOT", Path("sys").c_str(), 1);
  setenv("VLFW_VLUSB", "/nonexistent/libvlusb.so", 1);
  // Asking for the kernel driver and naming a D2XX library that cannot load must both end with the
  // kernel driver serving FTDI devices.
  for (const char* choice : {"kernel", "/nonexistent/libftd2xx.so"}) {
    setenv("VLFW_FTD2XX", choice, 1);
    const Result version = Vlfw({"--version"});
    EXPECT_EQ(version.exitCode, 0) << choice;
    EXPECT_TRUE(version.out.starts_with("vlfw ")) << version.out;
    EXPECT_NE(version.out.find("FTDI devices through: kernel driver ftdi_sio\n"), std::string::npos)
        << version.out;
    const Result scan = Vlfw({"scan"});
    EXPECT_NE(scan.out.find("FTDI devices through: kernel driver ftdi_sio\n"), std::string::npos)
        << scan.out << scan.err;
    EXPECT_EQ(scan.out.find("FTDI device driver is not installed"), std::string::npos) << scan.out;
  }
  // These settings change the test process's own environment, so they are removed for the tests
  // that follow.
  unsetenv("VLFW_FTD2XX");
  unsetenv("VLFW_VLUSB");
  unsetenv("VLFW_SYSFS_ROOT");
}

// An image that cannot be used is said however quiet the run: on stderr, as the JSON summary's
// "image", and as a report line without a device.
TEST_F(VlfwTest, ARejectedImageAlwaysSaysWhy) {
  // Three ways an image is unusable: a missing file, a file that is no container, and a folder.
  const std::string missing = Path("missing.eraw");
  const std::string notImage = Path("text.eraw");
  WriteAll(notImage, {'h', 'e', 'l', 'l', 'o', '\n'});
  struct TCase {
    std::string Image;
    std::string Why;
  };
  for (const TCase& c :
       {TCase{missing, "File " + missing + " not found"}, TCase{notImage, "Wrong firmware size"},
        TCase{dir_.string(), "is a folder, not a file"}}) {
    const std::string report = Path("report.jsonl");
    // The report is removed first, so each case parses only the line its own run wrote.
    fs::remove(report);
    const Result quiet = Vlfw({"update", "--image", c.Image, "--quiet", "--report", report});
    EXPECT_EQ(quiet.exitCode, 1) << c.Image;
    EXPECT_NE(quiet.err.find(c.Why), std::string::npos) << c.Image << ": " << quiet.err;
    const json line = json::parse(ReadAll(report));
    // Serial 0 marks the report line as one without a device.
    EXPECT_EQ(line["serial"], 0) << line.dump();
    EXPECT_EQ(line["result"]["code"], 1) << line.dump();
    EXPECT_NE(line["result"]["text"].get<std::string>().find(c.Why), std::string::npos)
        << line.dump();
    const Result asJson = Vlfw({"update", "--image", c.Image, "--json"});
    EXPECT_EQ(asJson.exitCode, 1);
    // The search starts one character before the end, skipping the final newline, so it finds the
    // start of the last line, which holds the summary.
    const std::string last = asJson.out.substr(asJson.out.rfind('\n', asJson.out.size() - 2) + 1);
    const json summary = json::parse(last);
    EXPECT_EQ(summary["event"], "summary") << asJson.out;
    EXPECT_EQ(summary["exitCode"], 1);
    EXPECT_NE(summary["image"].get<std::string>().find(c.Why), std::string::npos) << last;
  }
}

// As the window: the system's language (no settings file here), and --lang above it.
TEST_F(VlfwTest, LanguageFollowsTheSystemUnlessLangIsGiven) {
  struct TCase {
    const char* Lang;
    std::vector<std::string> Args;
    const char* Says;
  };
  const TCase cases[] = {
      {"ru_RU.UTF-8", {"frobnicate"}, "vlfw: неизвестная команда \"frobnicate\""},
      {"ru_RU.UTF-8", {"--lang", "en", "frobnicate"}, "vlfw: unknown command \"frobnicate\""},
      {"C.UTF-8", {"frobnicate"}, "vlfw: unknown command \"frobnicate\""},
      {"C.UTF-8", {"frobnicate", "--lang", "ru"}, "vlfw: неизвестная команда \"frobnicate\""}};
  // LC_ALL and LC_MESSAGES are cleared because either would override LANG.
  for (const char* name : {"LC_ALL", "LC_MESSAGES"}) unsetenv(name);
  // LANG's value is copied, because setenv may change the string getenv pointed to.
  const char* saved = std::getenv("LANG");
  const std::string savedLang = saved != nullptr ? saved : "";
  for (const TCase& c : cases) {
    // vlfw.exe takes the system's language from Windows' user interface language, not LANG.
    const bool langGiven = std::find(c.Args.begin(), c.Args.end(), "--lang") != c.Args.end();
    // Cases that rely on LANG are skipped when the product is replaced, as the comment above
    // explains.
    if (test::ProductReplaced() && !langGiven) continue;
    setenv("LANG", c.Lang, 1);
    const Result run = Vlfw(c.Args);
    EXPECT_EQ(run.exitCode, 2) << c.Lang;
    EXPECT_NE(run.err.find(c.Says), std::string::npos) << c.Lang << ": " << run.err;
  }
  // LANG is put back as it was, or removed if it was not set.
  if (saved != nullptr) {
    setenv("LANG", savedLang.c_str(), 1);
  } else {
    unsetenv("LANG");
  }
}

TEST_F(VlfwTest, PackNeverWritesThroughAFileBesideTheOutput) {
  // A link planted where a fixed temporary name would be is left alone, and so is its target.
  WriteAll(dir_ / "victim", {'k'});
  // A link named o.tmp, pointing at a file pack must not touch, sits where pack's output o might
  // keep a temporary file.
  fs::create_symlink(dir_ / "victim", dir_ / "o.tmp");
  const std::string image = Pack("o", {1, 2, 3}, {"--version", "A-1.0"});
  // The link's target keeps its one byte and the link itself is still there.
  EXPECT_EQ(ReadAll(dir_ / "victim"), "k");
  EXPECT_TRUE(fs::is_symlink(dir_ / "o.tmp"));
  EXPECT_EQ(Vlfw({"image", "info", image}).exitCode, 0);
  // Nothing else is left beside it.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 6u);  // o, o.data, o.tmp, victim, stdout, stderr
  // The output's mode is the usual one for a new file (0644 less the umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Only the permission bits are compared, against 0644 with the current umask removed. Reading
  // the umask means setting it, so it is set back at once.
  EXPECT_EQ(static_cast<mode_t>(fs::status(dir_ / "o").permissions() & fs::perms::all),
            0644 & ~mask);
}

TEST_F(VlfwTest, SampleDataIsTheSampleGenerator) {
  // vlfw writes 5000 bytes from seed 42, which must equal SampleData's bytes for the same size and
  // seed.
  const Result r =
      Vlfw({"image", "sample-data", "--size", "5000", "--seed", "42", "-o", Path("s")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> expected = SampleData(5000, 42);
  EXPECT_EQ(ReadAll(dir_ / "s"), std::string(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace vlfw
