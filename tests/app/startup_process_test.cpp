// vlfwloader as a process: the self check, the single instance, and one unattended run that
// updates a virtual tracker and ends with exit code 1.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/file_handover.h"
#include "firmware/pack.h"
#include "lang/language.h"
#include "platform/instance_lock.h"
#include "platform/self_check.h"
#include "sim/rig.h"
#include "support/image_file.h"
#include "support/process.h"

namespace vlfw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LoaderProcess : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("proc_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    // A copy of its own, so that its settings and logs stay in this folder.
    loader_ = dir_ / "bin" / "vlfwloader";
    fs::copy_file(VLFW_LOADER_PATH, loader_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  test::TRunResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), loader_.string());
    env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return test::RunProgram(args, env);
  }

  // An image container holding `data`, as Update.ERAW in the test's folder.
  fs::path WriteImage(const std::vector<uint8_t>& data) {
    TPackInput input;
    input.Data = data;
    input.Version = "VLKS-9.10";
    input.Date = "14.11.2026 09:30:00";
    const fs::path image = dir_ / "Update.ERAW";
    EXPECT_TRUE(test::WriteImage(image.string(), input));
    return image;
  }

  fs::path dir_;
  fs::path loader_;
};

TEST_F(LoaderProcess, BuiltProgramPassesItsSelfCheck) {
  EXPECT_TRUE(VerifyFile(VLFW_LOADER_PATH));
}

TEST_F(LoaderProcess, CorruptedProgramStopsWithMessage35) {
  std::fstream file(loader_, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(-100, std::ios::end);
  char byte = 0;
  file.read(&byte, 1);
  file.seekp(-100, std::ios::end);
  byte = static_cast<char>(byte ^ 0x01);
  file.write(&byte, 1);
  file.close();
  struct TCase {
    const char* Lang;
    int Language;
  };
  for (const TCase c : {TCase{"C", 1}, TCase{"ru_RU.UTF-8", 0}}) {
    const test::TRunResult run =
        Run({}, {std::string("LANG=") + c.Lang, "LC_ALL=", "LC_MESSAGES="});
    EXPECT_EQ(run.ExitCode, 255);
    EXPECT_EQ(run.Output, std::string(GetText(c.Language, msExecutableCorrupted)) + "\n");
  }
}

TEST_F(LoaderProcess, HelpAndVersionNeedNoDisplay) {
  // No platform and no display: making the application would abort.
  const std::vector<std::string> noDisplay = {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="};
  struct TCase {
    std::vector<std::string> Args;
    std::string Starts;
  };
  for (const TCase& c : {TCase{{"--help"}, "Usage: vlfwloader [SWITCH]"},
                         TCase{{"autowrite", "-h"}, "Usage: vlfwloader [SWITCH]"},
                         TCase{{"--version"}, "vlfwloader " + std::string(VLFW_VERSION_TEXT)}}) {
    SCOPED_TRACE(c.Args.back());
    std::vector<std::string> args = c.Args;
    args.insert(args.begin(), loader_.string());
    const test::TRunResult run = test::RunProgram(args, noDisplay);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.Output.rfind(c.Starts, 0), 0u) << run.Output;
  }
  // The help lists the window's own switches.
  const test::TRunResult help = test::RunProgram({loader_.string(), "--help"}, noDisplay);
  for (const char* name : {"autowrite", "autoclose", "startapp", "usestartloader", "disableftdi",
                           "dontcheckcpbl", "externfirmware"}) {
    EXPECT_NE(help.Output.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
  // Neither made a settings file or took the single-instance lock.
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "VLFWLoader.ini"));
}

TEST_F(LoaderProcess, NoDisplaySaysSoInOneLineAndEndsWithMinusOne) {
  struct TCase {
    const char* Lang;
    const char* Says;
  };
  for (const TCase& c : {TCase{"C", "needs a graphical display"},
                         TCase{"ru_RU.UTF-8", "нужен графический дисплей"}}) {
    const test::TRunResult run =
        test::RunProgram({loader_.string(), "autowrite"},
                         {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=",
                          "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                          std::string("LANG=") + c.Lang, "LC_ALL=", "LC_MESSAGES="});
    EXPECT_EQ(run.ExitCode, 255) << run.Output;
    EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
    EXPECT_EQ(std::count(run.Output.begin(), run.Output.end(), '\n'), 1) << run.Output;
  }
}

TEST_F(LoaderProcess, SecondCopyEndsAtOnceShowingNothing) {
  const auto first = TInstanceLock::Acquire(dir_ / "run" / kInstanceLockName, 0ms);
  ASSERT_NE(first, nullptr);
  const test::TRunResult second = Run({"autowrite"});
  EXPECT_EQ(second.ExitCode, 255);
  EXPECT_EQ(second.Output, "");
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "VLFWLoader.ini"));
}

// Waits, on the folder's changes and within the safety net, until the tracker's transcript holds
// a request that `wanted` accepts.
bool WaitForRequest(const fs::path& out, const std::string& serial,
                    const std::function<bool(const sim::TTranscriptEntry&)>& wanted) {
  fs::create_directories(out);
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, out.c_str(), IN_MODIFY | IN_CREATE) < 0) return false;
  const test::TDeadline deadline = test::DeadlineIn(test::kChildSafetyNetMs);
  bool seen = false;
  for (;;) {
    const auto got = sim::ReadTranscript(out.string(), serial);
    seen = std::any_of(got.begin(), got.end(), wanted);
    pollfd p{watch, POLLIN, 0};
    if (seen || poll(&p, 1, test::MsUntil(deadline)) != 1) break;
    char events[4096];
    [[maybe_unused]] const ssize_t n = read(watch, events, sizeof events);
  }
  close(watch);
  return seen;
}

// SIGTERM or SIGHUP while a device is being written takes the close path answered "yes": the
// device hears the abort, the update's report line is written, then the window closes by itself.
TEST_F(LoaderProcess, StopSignalClosesAsTheAnswerYesWould) {
  sim::TSimDevice device;
  device.Channel = sim::scFtdi;
  device.Serial = "1200345";
  device.WriteMs = 20;  // the update lasts long enough to be stopped
  sim::TSimRig rig;
  rig.Output = (dir_ / "out").string();
  rig.Devices.push_back(device);
  ASSERT_TRUE(sim::WriteRig((dir_ / "rig.json").string(), rig));
  const fs::path image = WriteImage(SampleData(12 * 4096, 7));
  const fs::path logs = dir_ / "bin" / "Logs";

  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(rig.Output);
    fs::remove_all(logs);
    // The log file on, so that the update leaves its report line.
    std::ofstream(dir_ / "bin" / "VLFWLoader.ini") << "[COMMON]\nMainForm=0,0,800,600,1,100,1\n";
    test::TChild loader({loader_.string(), image.string(), "autowrite"},
                        {"XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "QT_QPA_PLATFORM=offscreen",
                         "VLFW_SIM=" + (dir_ / "rig.json").string(),
                         std::string("VLFW_FTD2XX=") + VLFW_SIM_FTD2XX_PATH,
                         std::string("VLFW_VLUSB=") + VLFW_SIM_VLUSB_PATH},
                        true);
    ASSERT_TRUE(WaitForRequest(rig.Output, device.Serial,
                               [](const auto& e) { return e.Command == 2 || e.Command == 7; }));
    loader.Signal(signal);
    const std::string output = loader.ReadAll();
    EXPECT_EQ(loader.Wait(), 255) << output;  // closed as a user's close ends, not killed

    const auto got = sim::ReadTranscript(rig.Output, device.Serial);
    const auto has = [&](int command) {
      return std::any_of(got.begin(), got.end(),
                         [&](const auto& e) { return e.Command == command; });
    };
    EXPECT_TRUE(has(12));   // the abort
    EXPECT_FALSE(has(11));  // and no finish
    std::ifstream report(logs / "report.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(report, line)) << output;
    EXPECT_NE(line.find(R"("result":{"code":10,)"), std::string::npos) << line;
  }
}

// What the desktop entry's %f does when the window is already open: the file reaches it.
TEST_F(LoaderProcess, SecondCopyHandsItsImageToTheFirst) {
  const fs::path lock = dir_ / "run" / kInstanceLockName;
  const auto first = TInstanceLock::Acquire(lock, 0ms);
  ASSERT_NE(first, nullptr);
  std::vector<std::string> received;
  const TFileHandoverServer server(HandoverSocketPath(lock),
                                   [&](const std::string& path) { received.push_back(path); });
  fs::create_directories(dir_ / "образы");
  std::ofstream(dir_ / "образы" / "new.eraw") << "image";
  test::TChild second({loader_.string(), (dir_ / "образы" / ".." / "образы" / "new.eraw").string()},
                      {"XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "QT_QPA_PLATFORM="}, true);
  ASSERT_TRUE(second.Started());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 60000));
  EXPECT_EQ(received, std::vector<std::string>{(dir_ / "образы" / "new.eraw").string()});
  EXPECT_EQ(second.ReadAll(), "");
  EXPECT_EQ(second.Wait(), 255);
  // Without an image argument nothing is sent.
  const test::TRunResult plain = Run({"autowrite"});
  EXPECT_EQ(plain.ExitCode, 255);
  QCoreApplication::processEvents();
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(LoaderProcess, UnattendedRunUpdatesTheTrackerAndEndsWithOne) {
  // A tracker in application mode: it is sent to its bootloader, found again and updated.
  sim::TSimDevice device;
  device.Channel = sim::scFtdi;
  device.Serial = "1200345";
  device.Mode = sim::smApplication;
  device.ProcessorId = 0x26013F37;  // layout H: the image goes to sector 10, 0xA000
  device.FlashFill = 0x5A;
  sim::TSimRig rig;
  rig.Output = (dir_ / "out").string();
  rig.Devices.push_back(device);
  ASSERT_TRUE(sim::WriteRig((dir_ / "rig.json").string(), rig));

  const std::vector<uint8_t> data = SampleData(20000, 7);
  const fs::path image = WriteImage(data);

  const test::TRunResult run = Run({image.string(), "autowrite", "autoclose"},
                                   {"VLFW_SIM=" + (dir_ / "rig.json").string(),
                                    std::string("VLFW_FTD2XX=") + VLFW_SIM_FTD2XX_PATH,
                                    std::string("VLFW_VLUSB=") + VLFW_SIM_VLUSB_PATH});
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_EQ(sim::ReadFlash(rig.Output, device).Slice(0xA000, 20000), data);

  // The settings kept the file named on the command line.
  std::ifstream settings(dir_ / "bin" / "VLFWLoader.ini");
  const std::string text{std::istreambuf_iterator<char>(settings),
                         std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("LastFile=" + image.string()), std::string::npos) << text;
}

}  // namespace
}  // namespace vlfw
