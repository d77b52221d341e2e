// The controller with the real device layer, driving virtual trackers in-process: what happens
// to a device record whose update is running when the list is refreshed or the window closes.
#include "control/controller.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>

#include "device/access.h"
#include "firmware/pack.h"
#include "log/utf16.h"
#include "platform/event_loop.h"
#include "sim/bench.h"
#include "update/write_thread.h"

namespace vlfw {
namespace {

class TRecordingView final : public IView {
 public:
  struct TPanelState {
    std::string Status;
    TLogKind StatusKind = lkNormal;
    int Progress = 0;
    bool ButtonEnabled = false;
    bool Destroyed = false;
  };

  class TPanel final : public IDevicePanel {
   public:
    TPanel(TRecordingView& view, std::string serial) : view_(view), serial_(std::move(serial)) {}
    ~TPanel() override { view_.Panels[serial_].Destroyed = true; }
    void SetStatus(const std::string& text, TLogKind kind) override {
      view_.Panels[serial_].Status = text;
      view_.Panels[serial_].StatusKind = kind;
    }
    void SetProgress(int percent) override {
      view_.Panels[serial_].Progress = percent;
      if (view_.OnProgress) view_.OnProgress(serial_, percent);
    }
    void SetButtonEnabled(bool enabled) override { view_.Panels[serial_].ButtonEnabled = enabled; }

   private:
    TRecordingView& view_;
    std::string serial_;
  };

  void AppendLogLine(TLogKind, const std::string& line) override { Log += line + "\n"; }
  void SetImageLabels(const std::string&, const std::string&) override {}
  void SetRecentFiles(const std::vector<std::string>&) override {}
  std::unique_ptr<IDevicePanel> CreatePanel(int, const std::string& serial, const std::string&,
                                            const std::string&, std::function<void()>) override {
    Panels[serial] = {};
    return std::make_unique<TPanel>(*this, serial);
  }
  void SetDevPanelMinHeight(int) override {}
  void ShowErrorBox(const std::string& text) override { Log += "BOX " + text + "\n"; }
  void CloseWindow() override { ++CloseCalls; }

  std::string Log;
  std::map<std::string, TPanelState> Panels;
  int CloseCalls = 0;
  std::function<void(const std::string&, int)> OnProgress;
};

class ControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CurrentLanguage = 1;
    setenv("VLFW_FTD2XX", VLFW_SIM_FTD2XX_PATH, 1);
    setenv("VLFW_VLUSB", VLFW_SIM_VLUSB_PATH, 1);
  }

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vlfwctl-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (controller_) controller_->FormDestroy();
    controller_.reset();
    access_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Loads `devices` into both simulated libraries and starts a controller that updates every
  // device it finds in bootloader mode.
  void Start(std::vector<sim::TSimDevice> devices) {
    sim::TSimBench bench;
    bench.Output = (dir_ / "out").string();
    bench.Devices = std::move(devices);
    const std::string path = (dir_ / "bench.json").string();
    ASSERT_TRUE(sim::WriteBench(path, bench));
    setenv("VLFW_SIM", path.c_str(), 1);
    access_ = MakeDeviceAccess(options_, SystemClock());
    controller_ = std::make_unique<TController>(loop_, view_, options_, *access_);
    // A 20,000-byte image: five 4 KB sectors on the trackers' layout.
    TPackInput input;
    const std::vector<uint8_t> data = SampleData(20000, 3);
    input.Data = data;
    input.Version = "VLKS-9.10";
    std::vector<uint8_t> container;
    ASSERT_EQ(PackImage(input, container), TPackError::kNone);
    const std::string image = (dir_ / "image.eraw").string();
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(container.data()),
               static_cast<std::streamsize>(container.size()));
    controller_->ExternalFirmware = true;
    controller_->FirmwareFile = image;
    const TDriverState drivers = controller_->BindLibraries();
    ASSERT_TRUE(drivers.Ftdi && drivers.Usb);
    for (const char* lib : {VLFW_SIM_FTD2XX_PATH, VLFW_SIM_VLUSB_PATH}) {
      void* handle = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
      ASSERT_NE(handle, nullptr);
      auto load = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "VlSimLoadBench"));
      ASSERT_NE(load, nullptr);
      load(path.c_str());
      dlclose(handle);
    }
    options_.AutoWrite = true;
    controller_->UpdateFinished = [this](const TDevEntry& e, const TWriteThread& t) {
      finished_[e.SerialNumber] = {t.ErrorCode, t.Succeeded, controller_->UpdatesRunning()};
    };
  }

  bool RunUntil(const std::function<bool()>& done) {
    return loop_.RunUntil(done, SystemClock().NowMs() + 60000);
  }

  static sim::TSimDevice Device(sim::TSimChannel channel, const std::string& serial,
                                uint32_t writeMs = 0) {
    sim::TSimDevice d;
    d.Channel = channel;
    d.Serial = serial;
    d.ProcessorId = 0x26013F37;  // layout H: 4 KB sectors from 10
    d.WriteMs = writeMs;
    return d;
  }

  struct TFinished {
    int32_t Error = -1;
    bool Succeeded = false;
    size_t StillRunning = 0;  // other updates running when this one ended
  };

  std::filesystem::path dir_;
  TOptions options_;
  TEventLoop loop_;
  TRecordingView view_;
  std::unique_ptr<TDeviceAccess> access_;
  std::unique_ptr<TController> controller_;
  std::map<int32_t, TFinished> finished_;
};

TEST_F(ControllerTest, CloseDuringAnUpdateStopsItBetweenSectorsAsAnError) {
  Start({Device(sim::scUsb, "5001", 1)});
  bool asked = false;
  view_.OnProgress = [&](const std::string&, int) {
    if (!asked) asked = !controller_->RequestClose();
  };
  ASSERT_TRUE(RunUntil([&] { return view_.CloseCalls > 0; }));
  ASSERT_TRUE(asked);
  EXPECT_EQ(finished_[5001].Error, ueInterrupted);
  EXPECT_FALSE(finished_[5001].Succeeded);
  EXPECT_EQ(controller_->ExitCode, -1);
  EXPECT_NE(view_.Log.find("Error 10 of firmware updating"), std::string::npos) << view_.Log;
  EXPECT_EQ(view_.Panels["5001"].Status, "Error 10 of firmware updating");
  // The device was told to abort, never that the update finished.
  const auto sent = sim::ReadTranscript((dir_ / "out").string(), "5001");
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](auto& e) { return e.Command == 12; }));
  EXPECT_FALSE(std::any_of(sent.begin(), sent.end(), [](auto& e) { return e.Command == 11; }));
}

TEST_F(ControllerTest, RefreshingTheListKeepsARecordUntilItsUpdateEnds) {
  Start({Device(sim::scUsb, "5002", 1)});
  bool refreshed = false;
  view_.OnProgress = [&](const std::string&, int) {
    if (refreshed) return;
    refreshed = true;
    controller_->updateDevicesClick();
    ASSERT_EQ(controller_->DevList.size(), 1u);
    EXPECT_TRUE(controller_->DevList[0]->Removed);
    EXPECT_FALSE(view_.Panels["5002"].Destroyed);
  };
  ASSERT_TRUE(RunUntil([&] { return finished_.count(5002) > 0 && !controller_->ScanRunning(); }));
  EXPECT_EQ(finished_[5002].Error, 0);
  EXPECT_TRUE(finished_[5002].Succeeded);
  EXPECT_NE(view_.Log.find("Device disconnected"), std::string::npos);
  EXPECT_TRUE(std::none_of(controller_->DevList.begin(), controller_->DevList.end(),
                           [](auto& e) { return e->Removed.load(); }));
}

TEST_F(ControllerTest, AutomaticCloseWaitsForTheOtherUpdates) {
  Start({Device(sim::scUsb, "5003"), Device(sim::scFtdi, "5004", 3)});
  controller_->AutoCloseSwitch = true;
  ASSERT_TRUE(RunUntil([&] { return view_.CloseCalls > 0; }));
  EXPECT_EQ(controller_->ExitCode, 1);
  ASSERT_EQ(finished_.size(), 2u);
  EXPECT_TRUE(finished_[5003].Succeeded);
  EXPECT_TRUE(finished_[5004].Succeeded);
  EXPECT_EQ(controller_->UpdatesRunning(), 0u);
  EXPECT_EQ(view_.CloseCalls, 1);
}

// UTF-16LE bytes of a UTF-8 text.
std::string Le(std::string_view utf8) {
  std::string out;
  for (char16_t unit : Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

TEST_F(ControllerTest, WriteLogFileHoldsTheRunsLinesInOrder) {
  Start({Device(sim::scUsb, "5005")});
  options_.WriteLogToFile = true;
  const std::filesystem::path folder = dir_ / "logs";
  controller_->SetLogFolder(folder);
  const size_t before = view_.Log.size();
  ASSERT_TRUE(RunUntil([&] { return finished_.count(5005) > 0; }));
  ASSERT_TRUE(finished_[5005].Succeeded);

  // One file per day (a run across midnight leaves two), each opening with the byte-order mark.
  std::vector<std::filesystem::path> files;
  for (const auto& f : std::filesystem::directory_iterator(folder)) files.push_back(f.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  const std::string bom = "\xFF\xFE";
  std::string body;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.compare(0, bom.size(), bom), 0) << file;
    body += bytes.substr(bom.size());
  }
  // Every line of the window's log since the folder was set, in order, each behind its time.
  std::istringstream shown(view_.Log.substr(before));
  size_t pos = 0;
  size_t lines = 0;
  constexpr size_t kStampUnits = 25;  // "[dd.mm.yyyy hh:mm:ss.zzz]"
  for (std::string line; std::getline(shown, line); ++lines) {
    ASSERT_LE(pos + 2 * kStampUnits, body.size()) << line;
    EXPECT_EQ(body.substr(pos, 2), Le("[")) << line;
    pos += 2 * kStampUnits;
    const std::string want = Le("\t" + line + "\r\n");
    ASSERT_EQ(body.substr(pos, want.size()), want) << line;
    pos += want.size();
  }
  EXPECT_GT(lines, 10u);
  EXPECT_EQ(pos, body.size());
}

}  // namespace
}  // namespace vlfw
