// Closing the window while virtual trackers are being written: the user is asked first, "No"
// keeps the updates running, "Yes" stops them as interrupted and closes once they ended.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/main_form.h"
#include "control/controller.h"
#include "control/settings.h"
#include "device/access.h"
#include "device/options.h"
#include "firmware/pack.h"
#include "lang/language.h"
#include "sim/rig.h"
#include "support/image_file.h"
#include "support/recorded_boxes.h"
#include "update/write_thread.h"
#include "window/texts.h"

namespace vlfw {
namespace {

namespace fs = std::filesystem;

// Each test starts the real window over simulated trackers and records every question box and
// every update's end.
class WindowClose : public testing::Test {
 protected:
  void SetUp() override {
    // A folder per test, so no test meets another's settings, rig file or transcripts.
    dir_ = fs::path(testing::TempDir()) /
           ("close_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // CurrentLanguage is a global the window sets from the settings. It is saved here and restored
    // in TearDown.
    savedLanguage_ = CurrentLanguage;
  }
  void TearDown() override {
    // The form first, then the device access it was built on.
    form_.reset();
    access_.reset();
    // Cleared, so a later test in this process does not load this rig's simulated libraries.
    for (const char* name : {"VLFW_SIM", "VLFW_FTD2XX", "VLFW_VLUSB"}) unsetenv(name);
    fs::remove_all(dir_);
    CurrentLanguage = savedLanguage_;
  }

  // Two trackers in bootloader mode whose writes are slow enough to close in the middle, and
  // the window told to write them automatically.
  void Start(const char* language) {
    sim::TSimRig rig;
    rig.Output = (dir_ / "out").string();
    for (const char* serial : {"4001", "4002"}) {
      sim::TSimDevice d;
      d.Channel = sim::scUsb;
      d.Serial = serial;
      d.ProcessorId = 0x26013F37;
      d.WriteMs = 20;
      rig.Devices.push_back(d);
    }
    const std::string benchPath = (dir_ / "rig.json").string();
    // The simulated libraries read the rig from the file named in VLFW_SIM.
    ASSERT_TRUE(sim::WriteRig(benchPath, rig));
    setenv("VLFW_SIM", benchPath.c_str(), 1);
    setenv("VLFW_FTD2XX", VLFW_SIM_FTD2XX_PATH, 1);
    setenv("VLFW_VLUSB", VLFW_SIM_VLUSB_PATH, 1);
    // A library loaded by an earlier test keeps its rig until told to read the new one.
    for (const char* lib : {VLFW_SIM_FTD2XX_PATH, VLFW_SIM_VLUSB_PATH}) {
      // RTLD_NOLOAD returns a handle only for a library already loaded; dlclose drops the extra
      // reference this dlopen took.
      if (void* handle = dlopen(lib, RTLD_NOW | RTLD_NOLOAD)) {
        auto load = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "VlSimLoadRig"));
        ASSERT_NE(load, nullptr);
        load(benchPath.c_str());
        dlclose(handle);
      }
    }

    const std::string image = (dir_ / "image.eraw").string();
    ASSERT_TRUE(test::WriteSampleImage(image, 20000, 5));
    // Only the language is set, so the boxes start from their defaults.
    std::ofstream(dir_ / kSettingsFileName, std::ios::binary)
        << "[COMMON]\nLanguage=" << language << "\n";

    access_ = MakeDeviceAccess(options_, SystemClock());
    TMainFormEnv env;
    // The image plus the autowrite switch makes the window write each tracker as soon as it is
    // found.
    env.Args = {image, "autowrite"};
    env.ExeDir = dir_;
    env.Boxes = &boxes_;
    // The system is not reported as Russian, so the language comes from the settings file.
    env.SystemIsRussian = [] { return false; };
    env.ComPorts = [] { return std::vector<std::string>{}; };
    env.WatchDevices = false;
    form_ = std::make_unique<TMainForm>(options_, *access_, std::move(env));
    // Records each update's error code in the order the updates end; the tests compare the whole
    // list.
    form_->Controller().UpdateFinished = [this](const TDevEntry&, const TWriteThread& t) {
      errors_.push_back(t.ErrorCode);
    };
    form_->show();
  }

  // Waits up to 60 seconds while the event loop keeps running.
  bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }

  fs::path dir_;
  int savedLanguage_ = 0;
  TOptions options_;
  test::TRecordedBoxes boxes_;
  std::unique_ptr<IDeviceAccess> access_;
  std::unique_ptr<TMainForm> form_;
  std::vector<int32_t> errors_;
};

TEST_F(WindowClose, NoKeepsTheUpdatesRunningAndYesStopsThemAsInterrupted) {
  Start("English");
  // Both trackers are in the middle of a write before any close.
  ASSERT_TRUE(WaitFor([&] { return form_->Controller().UpdatesRunning() == 2; }));

  // The recorded box answers "No", the default button.
  boxes_.Answer = false;
  form_->close();
  ASSERT_EQ(boxes_.Questions.size(), 1);
  EXPECT_TRUE(boxes_.Questions[0].startsWith("Firmware updates running: 2."))
      << boxes_.Questions[0].toStdString();
  EXPECT_EQ(boxes_.Buttons, std::make_pair(QString("Yes"), QString("No")));
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->Controller().Closing());
  // "No" leaves both updates running and no close under way.
  EXPECT_EQ(form_->Controller().UpdatesRunning(), 2);

  boxes_.Answer = true;
  // The user's second close asks again, since no close is under way yet.
  form_->close();
  EXPECT_EQ(boxes_.Questions.size(), 2);
  // The window hides only once both interrupted updates have ended.
  ASSERT_TRUE(WaitFor([&] { return !form_->isVisible(); }));
  EXPECT_EQ(errors_, (std::vector<int32_t>{ueInterrupted, ueInterrupted}));
  // An interrupted run ends with -1.
  EXPECT_EQ(form_->ExitCode(), -1);
  // Each device was told to abort, never that its update finished.
  for (const char* serial : {"4001", "4002"}) {
    const auto sent = sim::ReadTranscript((dir_ / "out").string(), serial);
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](auto& e) { return e.Command == 12; }))
        << serial;
    EXPECT_FALSE(std::any_of(sent.begin(), sent.end(), [](auto& e) { return e.Command == 11; }))
        << serial;
  }
}

TEST_F(WindowClose, TheQuestionIsInTheChosenLanguage) {
  Start("Russian");
  // Any running update is enough to raise the question.
  ASSERT_TRUE(WaitFor([&] { return form_->Controller().UpdatesRunning() > 0; }));
  boxes_.Answer = true;
  form_->close();
  ASSERT_EQ(boxes_.Questions.size(), 1);
  // The question and both buttons follow the settings language, not the system's.
  EXPECT_TRUE(boxes_.Questions[0].startsWith(QString::fromUtf8("Идёт обновление прошивки")));
  EXPECT_EQ(boxes_.Buttons, std::make_pair(QString::fromUtf8("Да"), QString::fromUtf8("Нет")));
  ASSERT_TRUE(WaitFor([&] { return !form_->isVisible(); }));
}

TEST_F(WindowClose, AnAutomaticCloseAsksNothing) {
  // autoclose after a successful update: the program closes by itself without a question.
  Start("English");
  // Ticked once the updates run: after they succeed the program closes itself and asks nothing.
  form_->Ui().cbAutoClose->setChecked(true);
  ASSERT_TRUE(WaitFor([&] { return !form_->isVisible(); }));
  EXPECT_TRUE(boxes_.Questions.isEmpty());
  // A close after successful updates gives exit code 1, where the interrupted close gave -1.
  EXPECT_EQ(form_->ExitCode(), 1);
}

}  // namespace
}  // namespace vlfw
