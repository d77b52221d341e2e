/*
 * Tests the platform helpers: the interface language chosen from environment variables, the
 * single-instance lock and how its file name is picked, the udev rules shipped with the package,
 * the executable's path, the device monitor, and the self-check that stamps and verifies a digest
 * in a program image. The helpers take the environment lookup or the event source as an argument,
 * so the tests pass lambdas over a map or a pipe and never touch the real environment or udev. The
 * device monitor test runs a real thread and waits on a shared mutex and condition variable until
 * the expected events are counted. The lock tests that change file owners run only as root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/device_monitor.h"
#include "platform/exe_dir.h"
#include "platform/instance_lock.h"
#include "platform/self_check.h"
#include "platform/ui_language.h"

namespace vlfw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(UiLanguage, FirstSetVariableDecides) {
  struct TCase {
    std::map<std::string, const char*> Env;
    bool Russian;
  };
  // The cases fix the lookup order as LC_ALL, then LC_MESSAGES, then LANG, and the first one set
  // decides. An empty value counts as unset, so LC_ALL="" falls through to LANG. "C" is not
  // Russian, while "ru" and "rus" are.
  const TCase cases[] = {
      {{}, false},
      {{{"LANG", "ru_RU.UTF-8"}}, true},
      {{{"LANG", "en_US.UTF-8"}}, false},
      {{{"LC_MESSAGES", "ru_RU"}, {"LANG", "en_US"}}, true},
      {{{"LC_ALL", "en_GB"}, {"LC_MESSAGES", "ru_RU"}}, false},
      {{{"LC_ALL", ""}, {"LANG", "ru"}}, true},
      {{{"LANG", "C"}}, false},
      {{{"LANG", "rus"}}, true},
  };
  for (const TCase& c : cases) {
    // The lambda stands in for getenv: a name missing from the case's map reads as unset
    // (nullptr).
    const bool russian = SystemLanguageIsRussian([&](const char* name) -> const char* {
      auto it = c.Env.find(name);
      return it == c.Env.end() ? nullptr : it->second;
    });
    EXPECT_EQ(russian, c.Russian) << c.Env.size();
  }
}

TEST(InstanceLock, SecondCopyIsRefusedUntilTheFirstEnds) {
  const fs::path path = fs::path(testing::TempDir()) / "instance_lock_test";
  auto first = TInstanceLock::Acquire(path, 500ms);
  ASSERT_NE(first, nullptr);
  // While the first lock lives, both a zero wait and a 20 ms wait are refused. Resetting the
  // pointer releases the lock, so a zero-wait attempt then succeeds.
  EXPECT_EQ(TInstanceLock::Acquire(path, 0ms), nullptr);
  EXPECT_EQ(TInstanceLock::Acquire(path, 20ms), nullptr);
  first.reset();
  EXPECT_NE(TInstanceLock::Acquire(path, 0ms), nullptr);
}

TEST(InstanceLock, UnopenableFileIsRefused) {
  // A path whose folder does not exist cannot be opened, so Acquire gives nullptr instead of a
  // lock.
  EXPECT_EQ(TInstanceLock::Acquire("/nonexistent-dir/lock", 0ms), nullptr);
}

TEST(InstanceLock, PathIsPerUser) {
  const std::string runtime = testing::TempDir();
  // A usable runtime directory takes the fixed name directly.
  EXPECT_EQ(InstanceLockPath([&](const char*) { return runtime.c_str(); }),
            fs::path(runtime) / "VLUSBFirmwareLoaderBaseMutex");
  // A null, relative or missing directory is not used. The fallback path's file name then begins
  // with the fixed name followed by a dash.
  for (const char* unusable : {static_cast<const char*>(nullptr), "relative", "/nonexistent/run"}) {
    const fs::path temp = InstanceLockPath([&](const char*) { return unusable; });
    // rfind(prefix, 0) == 0 holds only when the file name starts with the prefix.
    EXPECT_EQ(temp.filename().string().rfind("VLUSBFirmwareLoaderBaseMutex-", 0), 0u) << temp;
  }
}

TEST(InstanceLock, ALinkOrAnotherUsersFileIsPassedOverForTheNextName) {
  // Handing a file to another user with chown needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const fs::path dir = fs::path(testing::TempDir()) / "instance_lock_owner";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path foreign = dir / "foreign";
  std::ofstream(foreign).close();
  // The foreign file is open to everyone but owned by uid 65534. Only its owner, not its
  // permissions, can be why it is refused.
  fs::permissions(foreign, fs::perms::all);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  const fs::path link = dir / "link";
  // The link points at a name that does not exist. The check at 177 shows that Acquire neither
  // follows the link nor creates its target.
  fs::create_symlink(dir / "target", link);
  const fs::path own = dir / "own";

  // why is an out-parameter. Both refusals report lrNotOwned.
  TLockRefusal why = lrNone;
  EXPECT_EQ(TInstanceLock::Acquire(foreign, 0ms, &why), nullptr);
  EXPECT_EQ(why, lrNotOwned);
  EXPECT_EQ(TInstanceLock::Acquire(link, 0ms, &why), nullptr);
  EXPECT_EQ(why, lrNotOwned);
  EXPECT_FALSE(fs::exists(dir / "target"));

  // The candidates are tried in order: the not-owned ones are passed over, and the first lock
  // taken is returned together with its path.
  TInstanceLockResult first = AcquireInstanceLock({foreign, link, own}, 0ms);
  ASSERT_NE(first.Lock, nullptr);
  EXPECT_EQ(first.Path, own);
  // A second copy finds the same name held and stops there.
  const TInstanceLockResult second = AcquireInstanceLock({foreign, own, dir / "other"}, 0ms);
  EXPECT_EQ(second.Lock, nullptr);
  EXPECT_EQ(second.Refusal, lrHeld);
  EXPECT_EQ(second.Path, own);
  // Because the search stops at the held name, later candidates are never created.
  EXPECT_FALSE(fs::exists(dir / "other"));
  // No usable name at all: the last refusal and path say why.
  const TInstanceLockResult none = AcquireInstanceLock({link, foreign}, 0ms);
  EXPECT_EQ(none.Lock, nullptr);
  EXPECT_EQ(none.Refusal, lrNotOwned);
  // When every candidate is refused, the result reports the last one in the list, here foreign.
  EXPECT_EQ(none.Path, foreign);
  // The lock is released before its directory is removed.
  first.Lock.reset();
  fs::remove_all(dir);
}

TEST(InstanceLock, TheLastNameIsInAFolderOfTheUsersOwn) {
  const std::string runtime = testing::TempDir();
  std::map<std::string, const char*> env = {{"XDG_RUNTIME_DIR", runtime.c_str()},
                                            {"HOME", "/home/tech"}};
  auto getEnv = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second;
  };
  // The candidates are the runtime directory, then a VLFWLoader folder under HOME/.cache when
  // XDG_CACHE_HOME is unset.
  EXPECT_EQ(InstanceLockPaths(getEnv),
            (std::vector<fs::path>{fs::path(runtime) / kInstanceLockName,
                                   fs::path("/home/tech/.cache/VLFWLoader") / kInstanceLockName}));
  // Once XDG_CACHE_HOME is set, it replaces HOME/.cache for the last candidate.
  env["XDG_CACHE_HOME"] = "/var/cache/tech";
  EXPECT_EQ(InstanceLockPaths(getEnv).back(),
            fs::path("/var/cache/tech/VLFWLoader") / kInstanceLockName);
}

TEST(UdevRules, ReachOnlyTheTrackersBridgesAndTheirTtys) {
  // Other serial ports stay with the system's dialout rules.
  const fs::path rules = fs::path(VLFW_SOURCE_DIR) / "packaging/70-vlfwloader.rules";
  std::ifstream in(rules);
  ASSERT_TRUE(in) << rules;
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank lines and '#' lines are skipped. Every other line is a rule, and each rule must name
    // vendor 0403 and product Velistrom and must not mention ttyACM.
    if (line.empty() || line[0] == '#') continue;
    ++count;
    EXPECT_NE(line.find("{idVendor}==\"0403\""), std::string::npos) << line;
    EXPECT_NE(line.find("{product}==\"Velistrom\""), std::string::npos) << line;
    EXPECT_EQ(line.find("ttyACM"), std::string::npos) << line;
  }
  // Exactly two rules are expected, matching the bridges and their ttys in the test name.
  EXPECT_EQ(count, 2);
}

TEST(ExeDir, IsTheFolderOfThisTest) {
  const fs::path exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(fs::exists(exe));
  // ExecutableDir is the parent folder of the path ExecutablePath reports.
  EXPECT_EQ(ExecutableDir(), exe.parent_path());
}

TEST(DeviceMonitor, CountsUsbAndTtyArrivalsAndRemovals) {
  // Only add and remove events on usb or tty count. A bind event or another subsystem such as
  // block does not.
  EXPECT_TRUE(IsDeviceChange("usb", "add"));
  EXPECT_TRUE(IsDeviceChange("tty", "remove"));
  EXPECT_FALSE(IsDeviceChange("usb", "bind"));
  EXPECT_FALSE(IsDeviceChange("block", "add"));
}

// "subsystem action" lines from a pipe, standing in for udev; counts the events taken.
class TPipeSource final : public IDeviceEventSource {
 public:
  TPipeSource(int fd, std::function<void()> onTaken) : fd_(fd), onTaken_(std::move(onTaken)) {}
  // The monitor waits for events on this descriptor, the read end of the pipe.
  int Fd() const override { return fd_; }
  bool Receive(std::string& subsystem, std::string& action) override {
    std::string line;
    char c = 0;
    while (::read(fd_, &c, 1) == 1 && c != '\n') line += c;
    const size_t space = line.find(' ');
    subsystem = line.substr(0, space);
    // A line with no space gives an empty action.
    action = space == std::string::npos ? "" : line.substr(space + 1);
    // onTaken_ runs once per line so the test can count the lines the monitor consumed.
    onTaken_();
    return true;
  }

 private:
  int fd_;
  std::function<void()> onTaken_;
};

TEST(DeviceMonitor, ReportsUsbAndTtyArrivalsAndRemovalsAndStops) {
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of any child process.
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  std::mutex mutex;
  std::condition_variable changed;
  int taken = 0, changes = 0;
  // Both counters share one mutex and condition variable, so a single wait can test them together.
  auto count = [&](int& counter) {
    std::lock_guard lock(mutex);
    ++counter;
    changed.notify_all();
  };
  {
    TDeviceMonitor monitor([&] { count(changes); },
                           std::make_unique<TPipeSource>(pipeFds[0], [&] { count(taken); }));
    ASSERT_TRUE(monitor.Running());
    // Of these four events, only "usb add" and "tty remove" are changes, which gives the expected
    // 2.
    const std::string events = "block add\nusb bind\nusb add\ntty remove\n";
    ASSERT_EQ(::write(pipeFds[1], events.data(), events.size()),
              static_cast<ssize_t>(events.size()));
    std::unique_lock lock(mutex);
    // The time-out is only a safety net.
    EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return taken == 4 && changes >= 2; }));
  }  // stops and joins the monitor's thread
  // The monitor's thread has been joined by this point, so a count of exactly 2 shows that no
  // filtered event was reported late.
  EXPECT_EQ(changes, 2);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// Builds a 300-byte image filled with 0xAB. The marker goes at offset 100, and
// kSelfCheckDigestSize zero bytes start at offset 116.
std::vector<uint8_t> ImageWithBlock(const std::array<uint8_t, kSelfCheckMarkerSize>& marker) {
  std::vector<uint8_t> image(300, 0xAB);
  std::copy(marker.begin(), marker.end(), image.begin() + 100);
  std::fill_n(image.begin() + 116, kSelfCheckDigestSize, 0);
  return image;
}

TEST(SelfCheck, StampedImageVerifiesAndAnyChangeIsCaught) {
  const auto marker = SelfCheckMarker();
  std::vector<uint8_t> image = ImageWithBlock(marker);
  // The zeroed digest slot does not match the image, so the image does not verify until it is
  // stamped.
  EXPECT_FALSE(VerifyImage(image, marker));  // not stamped yet
  ASSERT_EQ(StampImage(image, marker), srStamped);
  EXPECT_TRUE(VerifyImage(image, marker));
  // Stamping again gives the same bytes.
  std::vector<uint8_t> again = image;
  ASSERT_EQ(StampImage(again, marker), srStamped);
  EXPECT_EQ(again, image);

  // One flipped bit at either end of the image, just before the marker, or past the marker's start
  // each makes verification fail.
  for (size_t at : {size_t{0}, size_t{99}, size_t{120}, size_t{299}}) {
    std::vector<uint8_t> broken = image;
    broken[at] ^= 1;
    EXPECT_FALSE(VerifyImage(broken, marker)) << at;
  }
  // An image one byte short also fails.
  std::vector<uint8_t> shorter(image.begin(), image.end() - 1);
  EXPECT_FALSE(VerifyImage(shorter, marker));
}

TEST(SelfCheck, MarkerMustStandExactlyOnce) {
  const auto marker = SelfCheckMarker();
  std::vector<uint8_t> none(200, 0);
  // An image with no marker cannot be stamped.
  EXPECT_EQ(StampImage(none, marker), srNoMarker);
  std::vector<uint8_t> twice = ImageWithBlock(marker);
  std::copy(marker.begin(), marker.end(), twice.begin() + 200);
  // A second copy of the marker makes stamping refuse, and the image does not verify either.
  EXPECT_EQ(StampImage(twice, marker), srSeveralMarkers);
  EXPECT_FALSE(VerifyImage(twice, marker));
  // A marker at the very end leaves no room for the digest.
  std::vector<uint8_t> tail(50, 0);
  std::copy(marker.begin(), marker.end(), tail.end() - kSelfCheckMarkerSize);
  EXPECT_EQ(StampImage(tail, marker), srNoMarker);
  EXPECT_FALSE(VerifyImage(tail, marker));
}

TEST(SelfCheck, UnstampedTestProgramAndUnreadableFilesFail) {
  // The test program was never stamped, so VerifySelf fails. A directory and a missing path both
  // fail as unreadable files.
  EXPECT_FALSE(VerifySelf());
  EXPECT_FALSE(VerifyFile(testing::TempDir()));
  EXPECT_FALSE(VerifyFile("/nonexistent/file"));
}

}  // namespace
}  // namespace vlfw
