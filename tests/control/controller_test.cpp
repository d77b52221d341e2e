// The controller with the real device layer, driving virtual trackers in-process: what happens
// to a device record whose update is running when the list is refreshed or the window closes.
#include "control/controller.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <thread>

#include "device/access.h"
#include "firmware/pack.h"
#include "log/log.h"
#include "log/utf16.h"
#include "platform/event_loop.h"
#include "sim/rig.h"
#include "support/image_file.h"
#include "support/loaded_library.h"
#ifdef VLFW_SIM_SERIAL_PATH
#include "support/process.h"  // the kernel route's tracker process (Linux)
#endif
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
    TPanel(TRecordingView& view, std::string serial) : view_(view), serial_(std::move(serial)) {
      ++view_.LivePanels;
    }
    ~TPanel() override {
      view_.Panels[serial_].Destroyed = true;
      --view_.LivePanels;
    }
    void SetStatus(const std::string& text, TLogKind kind) override {
      view_.Panels[serial_].Status = text;
      view_.Panels[serial_].StatusKind = kind;
    }
    void SetProgress(int percent) override {
      view_.Panels[serial_].Progress = percent;
      if (view_.OnProgress) view_.OnProgress(serial_, percent);
    }
    void SetButtonEnabled(bool enabled) override {
      view_.Panels[serial_].ButtonEnabled = enabled;
      if (view_.OnButton) view_.OnButton(serial_, enabled);
    }

   private:
    TRecordingView& view_;
    std::string serial_;
  };

  void AppendLogLine(TLogKind kind, const std::string& line) override {
    Log += line + "\n";
    if (kind == lkError) RedLines += line + "\n";
  }
  void SetImageLabels(const std::string&, const std::string&) override {}
  void SetRecentFiles(const std::vector<std::string>&) override {}
  std::unique_ptr<IDevicePanel> CreatePanel(size_t, const std::string& serial, const std::string&,
                                            const std::string&, std::function<void()>) override {
    Panels[serial] = {};
    return std::make_unique<TPanel>(*this, serial);
  }
  void SetDevPanelMinHeight(int) override {}
  void ShowSummary(const TDeviceSummary& summary) override { Summary = summary; }
  void PanelsArriving(bool arriving) override {
    // Once true, each call must turn it around.
    EXPECT_NE(Arriving, arriving);
    Arriving = arriving;
    if (arriving) ++ArrivalBatches;
  }
  void ShowErrorBox(const std::string& text) override { Log += "BOX " + text + "\n"; }
  void CloseWindow() override { ++CloseCalls; }
  bool Arriving = false;  // between PanelsArriving(true) and (false)
  int ArrivalBatches = 0;

  std::string Log;
  std::string RedLines;  // the lines of Log shown in the error colour
  std::map<std::string, TPanelState> Panels;
  TDeviceSummary Summary;
  int LivePanels = 0;
  int CloseCalls = 0;
  std::function<void(const std::string&, int)> OnProgress;
  std::function<void(const std::string&, bool)> OnButton;
};

class ControllerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    CurrentLanguage = 1;
    setenv("VLFW_FTD2XX", VLFW_SIM_FTD2XX_PATH, 1);
    setenv("VLFW_VLUSB", VLFW_SIM_VLUSB_PATH, 1);
  }

  void SetUp() override {
    // A folder of its own for every SetUp: on Windows the simulated libraries keep the last
    // rig's transcripts open, so a table's previous row cannot remove its folder.
    static int setUps = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("vlfwctl-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(++setUps));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (access_) access_->SetChangeHook(nullptr, nullptr);
    if (controller_) controller_->FormDestroy();
    controller_.reset();
    access_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Loads `devices` into both simulated libraries (only the USB one when FTDI devices are served
  // through the kernel's driver) and starts a controller that updates every device it finds in
  // bootloader mode.
  void Start(std::vector<sim::TSimDevice> devices, bool kernelFtdi = false) {
    sim::TSimRig rig;
    rig.Output = (dir_ / "out").string();
    rig.Devices = std::move(devices);
    const std::string path = (dir_ / "rig.json").string();
    ASSERT_TRUE(sim::WriteRig(path, rig));
    setenv("VLFW_SIM", path.c_str(), 1);
    access_ = MakeDeviceAccess(options_, SystemClock());
    controller_ = std::make_unique<TController>(loop_, view_, options_, *access_);
    // A 20,000-byte image: five 4 KB sectors on the trackers' layout.
    const std::string image = (dir_ / "image.eraw").string();
    ASSERT_TRUE(test::WriteSampleImage(image, 20000, 3));
    controller_->ExternalFirmware = true;
    controller_->FirmwareFile = image;
    const TDriverState drivers = controller_->BindLibraries();
    ASSERT_TRUE(drivers.Ftdi && drivers.Usb);
    for (const char* lib : {VLFW_SIM_FTD2XX_PATH, VLFW_SIM_VLUSB_PATH}) {
      if (kernelFtdi && lib == std::string_view(VLFW_SIM_FTD2XX_PATH)) continue;
      void* handle = test::LoadedLibrary(lib);
      ASSERT_NE(handle, nullptr);
      auto load =
          reinterpret_cast<int (*)(const char*)>(test::LibrarySymbol(handle, "VlSimLoadRig"));
      ASSERT_NE(load, nullptr);
      load(path.c_str());
    }
    options_.AutoWrite = true;
    controller_->UpdateFinished = [this](const TDevEntry& e, const TWriteThread& t) {
      finished_[e.SerialNumber] = {t.ErrorCode, t.Succeeded, controller_->UpdatesRunning()};
    };
    controller_->DeviceRegistered = [this](const TDevEntry& e) { ++registered_[e.SerialNumber]; };
    controller_->ScanFinished = [this](TScanOutcome) { ++scans_; };
  }

  // Device changes of the simulated libraries reach the controller as udev's would.
  void WatchDevices() {
    access_->SetChangeHook(
        [](void* context) {
          auto* self = static_cast<ControllerTest*>(context);
          self->loop_.Post([self] { self->controller_->DeviceChange(true); });
        },
        this);
  }

  // Where `text` appears in the log on a line of device `serial`; npos when nowhere.
  size_t LogPos(int32_t serial, const std::string& text) const {
    return view_.Log.find(DeviceColumn(1, serial) + text);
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
  std::unique_ptr<IDeviceAccess> access_;
  std::unique_ptr<TController> controller_;
  std::map<int32_t, TFinished> finished_;
  std::map<int32_t, int> registered_;
  int scans_ = 0;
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

// Updates that did not put the image in flash end in their own words, in the error colour.
TEST_F(ControllerTest, UpdatesWithoutTheWholeImageShowTheirOwnOutcomeAsErrors) {
  sim::TSimDevice guarded = Device(sim::scUsb, "5001");
  guarded.ProtectedSectors = {11, 12};
  sim::TSimDevice mute = Device(sim::scFtdi, "5002");
  mute.Faults.Silent = true;
  mute.Faults.Only = {10};  // the processor id
  Start({guarded, mute});
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 2; }));
  const struct {
    const char* Serial;
    int32_t Error;
    const char* Status;
  } rows[] = {{"5001", ueProtectedSectors, "written except protected sector(s) 11, 12"},
              {"5002", ueProcessorIdNotRead, "processor id not read"}};
  for (const auto& row : rows) {
    EXPECT_EQ(finished_[std::stoi(row.Serial)].Error, row.Error) << row.Serial;
    EXPECT_FALSE(finished_[std::stoi(row.Serial)].Succeeded) << row.Serial;
    EXPECT_EQ(view_.Panels[row.Serial].Status, row.Status);
    EXPECT_EQ(view_.Panels[row.Serial].StatusKind, lkError) << row.Serial;
  }
  // Nothing was erased on the device without its processor id.
  const auto sent = sim::ReadTranscript((dir_ / "out").string(), "5002");
  EXPECT_FALSE(std::any_of(sent.begin(), sent.end(), [](auto& e) {
    return e.Command == 1 || e.Command == 2 || e.Command == 6 || e.Command == 7;
  }));
}

TEST_F(ControllerTest, WorkersLogWithoutWaitingAndKeepTheirOrderAcrossDevices) {
  access_ = MakeDeviceAccess(options_, SystemClock());
  controller_ = std::make_unique<TController>(loop_, view_, options_, *access_);
  // Two workers take turns, so the order they log in is known; the main thread runs no events
  // meanwhile, so neither may wait for it.
  constexpr int kTurns = 300;
  const TDevEntry record(1000, ckUsb);
  std::atomic<int> turn = 0;
  auto worker = [&](int32_t device) {
    for (int i = device - 1; i < kTurns; i += 2) {
      while (turn.load() != i) std::this_thread::yield();
      controller_->SyncLog(lkNormal, device, "line " + std::to_string(i));
      controller_->SyncProgress(record, i);
      turn.store(i + 1);
    }
  };
  auto workers = std::async(std::launch::async, [&] {
    std::thread a(worker, 1);
    std::thread b(worker, 2);
    a.join();
    b.join();
  });
  const bool finished = workers.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(finished) << "a worker waited for the main thread";
  if (!finished)
    RunUntil(
        [&] { return workers.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  // A line of the main thread's own comes after everything the workers queued before it.
  controller_->Log().LogText(lkNormal, "main");
  std::string expected;
  for (int i = 0; i < kTurns; ++i) {
    expected += DeviceColumn(1, 1 + i % 2) + "line " + std::to_string(i) + "\n";
  }
  expected += DeviceColumn(1, 0) + "main\n";
  EXPECT_EQ(view_.Log, expected);
}

TEST_F(ControllerTest, AnUpdateEndsAfterEverythingItsWorkerQueued) {
  Start({Device(sim::scUsb, "5101"), Device(sim::scUsb, "5102")});
  std::map<int32_t, int> progressAtEnd;
  controller_->UpdateFinished = [&](const TDevEntry& e, const TWriteThread&) {
    progressAtEnd[e.SerialNumber] = view_.Panels[std::to_string(e.SerialNumber)].Progress;
    finished_[e.SerialNumber].Succeeded = true;
  };
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 2; })) << view_.Log;
  for (const int32_t serial : {5101, 5102}) {
    EXPECT_EQ(progressAtEnd[serial], 100) << serial;
    // The success line comes after every line the device's worker queued.
    const std::string column = DeviceColumn(1, serial);
    std::istringstream lines(view_.Log);
    bool succeeded = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(column, 0) != 0) continue;
      if (line.find("Firmware is successfully loaded") != std::string::npos) succeeded = true;
      if (line.find("\tPart ") != std::string::npos ||
          line.find(" recorded") != std::string::npos) {
        EXPECT_FALSE(succeeded) << line << "\n" << view_.Log;
      }
    }
    EXPECT_TRUE(succeeded) << view_.Log;
  }
}

TEST_F(ControllerTest, RefreshingTheListKeepsARecordUntilItsUpdateEnds) {
  Start({Device(sim::scUsb, "5002", 50)});  // 40 parts: the update outlasts the next scan
  bool scannedDuringUpdate = false;
  controller_->ScanFinished = [&](TScanOutcome) {
    if (controller_->UpdatesRunning() > 0) scannedDuringUpdate = true;
  };
  bool refreshed = false;
  view_.OnProgress = [&](const std::string&, int) {
    if (refreshed) return;
    refreshed = true;
    options_.AutoWrite = false;  // the device is found again after its update: not once more
    controller_->updateDevicesClick();
    ASSERT_EQ(controller_->DevList.size(), 1u);
    EXPECT_TRUE(controller_->DevList[0]->Reidentify);
    EXPECT_FALSE(controller_->DevList[0]->Removed);
    EXPECT_FALSE(view_.Panels["5002"].Destroyed);
  };
  // The scan after the refresh lists the device while it updates; once the update ended the
  // device is identified again instead of being reported disconnected.
  ASSERT_TRUE(RunUntil([&] { return registered_[5002] == 2 && !controller_->ScanRunning(); }))
      << view_.Log;
  EXPECT_TRUE(scannedDuringUpdate);
  EXPECT_EQ(finished_[5002].Error, ueNone);
  EXPECT_TRUE(finished_[5002].Succeeded);
  EXPECT_EQ(view_.Log.find("Device disconnected"), std::string::npos) << view_.Log;
  ASSERT_EQ(controller_->DevList.size(), 1u);
  EXPECT_FALSE(controller_->DevList[0]->Removed);
  EXPECT_FALSE(view_.Panels["5002"].Destroyed);
}

TEST_F(ControllerTest, ARefreshJustBeforeAnUpdateEndsReportsNoDisconnectionAndKeepsThePanel) {
  Start({Device(sim::scUsb, "5003", 1)});
  // The refresh comes while the update ends, before any scan could list the device again.
  controller_->UpdateFinished = [&](const TDevEntry& e, const TWriteThread& t) {
    finished_[e.SerialNumber] = {t.ErrorCode, t.Succeeded, 0};
    options_.AutoWrite = false;
    controller_->updateDevicesClick();
  };
  bool gap = false;  // an event-loop turn without the device's panel
  ASSERT_TRUE(RunUntil([&] {
    gap = gap || (registered_[5003] > 0 && view_.LivePanels == 0);
    return registered_[5003] == 2 && !controller_->ScanRunning();
  })) << view_.Log;
  EXPECT_TRUE(finished_[5003].Succeeded);
  EXPECT_EQ(view_.Log.find("Device disconnected"), std::string::npos) << view_.Log;
  EXPECT_FALSE(gap);
  EXPECT_EQ(view_.LivePanels, 1);
  ASSERT_EQ(controller_->DevList.size(), 1u);
  EXPECT_FALSE(controller_->DevList[0]->Reidentify);
}

TEST_F(ControllerTest, ADeviceSentToItsBootloaderIsToldOnceAndItsLeavingLogged) {
  struct TCase {
    const char* Name;
    bool Stays;              // answers "STARTED" and goes on running its application
    uint32_t ReenumerateMs;  // away this long
  };
  const TCase cases[] = {{"away and back", false, 1500}, {"stays in its application", true, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    finished_.clear();
    registered_.clear();
    scans_ = 0;
    view_ = {};
    sim::TSimDevice d = Device(sim::scUsb, "2201");
    d.Mode = sim::smApplication;
    d.ReenumerateMs = c.ReenumerateMs;
    d.Faults.StaysAfterStart = c.Stays;
    Start({d});
    WatchDevices();
    if (c.Stays) {
      // Later scans (other devices coming and going) find it still in its application.
      controller_->ScanFinished = [&](TScanOutcome) {
        if (++scans_ < 4) loop_.Post([&] { controller_->RestartDevTimer(); });
      };
      ASSERT_TRUE(RunUntil([&] { return scans_ == 4 && !controller_->ScanRunning(); }))
          << view_.Log;
      EXPECT_EQ(registered_[2201], 1);
      EXPECT_EQ(view_.LivePanels, 1);
      EXPECT_EQ(view_.Panels["2201"].Status, Msg(msReconnectIfNoButton));
      EXPECT_EQ(view_.Log.find("Device disconnected"), std::string::npos) << view_.Log;
    } else {
      ASSERT_TRUE(RunUntil([&] { return finished_.count(2201) > 0; })) << view_.Log;
      EXPECT_TRUE(finished_[2201].Succeeded);
      const size_t told = LogPos(2201, Msg(msStartBootloaderDone));
      const size_t gone = LogPos(2201, "Device disconnected");
      ASSERT_NE(gone, std::string::npos) << view_.Log;
      EXPECT_LT(told, gone);
      EXPECT_LT(gone, LogPos(2201, "Operation mode - Bootloader")) << view_.Log;
    }
    const auto sent = sim::ReadTranscript((dir_ / "out").string(), "2201");
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](auto& e) { return e.Text.rfind("START_BOOT_LOADER", 0) == 0; }),
              1);
  }
}

#ifdef VLFW_SIM_SERIAL_PATH
// A tracker behind the kernel's FTDI driver (a process in a sysfs-like tree) plugged in while
// another device updates: it is sent to its bootloader, comes back under a new tty, and is
// updated without "Update device list", also when the answer to the start command is lost.
class KernelRoute : public ControllerTest {
 protected:
  void PlugInDuringAnotherUpdate(bool replyLost) {
    const std::string tree = (dir_ / "tree").string();
    std::filesystem::create_directories(tree + "/dev");
    std::filesystem::create_directories(tree + "/class/tty");  // watched for plug events
    setenv("VLFW_FTD2XX", "kernel", 1);
    setenv("VLFW_SYSFS_ROOT", tree.c_str(), 1);
    setenv("VLFW_DEV_ROOT", (tree + "/dev").c_str(), 1);
    sim::TSimDevice plugged = Device(sim::scFtdi, "2301");
    plugged.Mode = sim::smApplication;
    plugged.Faults.StartReplyLost = replyLost;
    Start({Device(sim::scUsb, "2300", 30), plugged}, true);
    setenv("VLFW_FTD2XX", VLFW_SIM_FTD2XX_PATH, 1);
    unsetenv("VLFW_SYSFS_ROOT");
    unsetenv("VLFW_DEV_ROOT");
    WatchDevices();
    ASSERT_TRUE(RunUntil([&] { return view_.Panels["2300"].Progress > 0; })) << view_.Log;
    test::TChild tracker({VLFW_SIM_SERIAL_PATH, "--ftdi-tree", tree, "--rig",
                          (dir_ / "rig.json").string(), "--serial", "2301"},
                         {}, false);
    tracker.Favour();
    ASSERT_TRUE(tracker.ReadLineWithin(60000).has_value());  // listed
    ASSERT_TRUE(RunUntil([&] { return finished_.size() == 2 && !controller_->ScanRunning(); }))
        << view_.Log;
    EXPECT_TRUE(finished_[2301].Succeeded) << view_.Log;
    EXPECT_TRUE(finished_[2300].Succeeded) << view_.Log;
  }
};

TEST_F(KernelRoute, ATrackerPluggedInDuringAnotherUpdateIsUpdated) {
  PlugInDuringAnotherUpdate(false);
}

TEST_F(KernelRoute, ATrackerWhoseAnswerToTheStartIsLostIsUpdatedToo) {
  PlugInDuringAnotherUpdate(true);
}
#endif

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

TEST_F(ControllerTest, AScanTakesItsDevicesOverOneATurnAndAnAutomaticCloseBetweenStartsThemAll) {
  Start({Device(sim::scUsb, "5201"), Device(sim::scUsb, "5202"), Device(sim::scUsb, "5203")});
  // Each device has an event-loop turn of its own, so other events run in between: here the
  // automatic close that a succeeded update asks for. The scan's other devices still start.
  int taken = 0;
  controller_->DeviceRegistered = [&](const TDevEntry& e) {
    EXPECT_TRUE(view_.Arriving);
    EXPECT_TRUE(controller_->ScanRunning());
    if (++taken == 2) {
      controller_->ExitCode = weAutoClosed;
      EXPECT_FALSE(controller_->RequestClose());
    }
    ++registered_[e.SerialNumber];
  };
  ASSERT_TRUE(RunUntil([&] { return view_.CloseCalls > 0; })) << view_.Log;
  EXPECT_EQ(taken, 3);
  ASSERT_EQ(finished_.size(), 3u) << view_.Log;
  for (const auto& [serial, f] : finished_) EXPECT_TRUE(f.Succeeded) << serial << "\n" << view_.Log;
  EXPECT_EQ(view_.ArrivalBatches, 1);
  EXPECT_FALSE(view_.Arriving);
  EXPECT_EQ(view_.CloseCalls, 1);
}

TEST_F(ControllerTest, OneDeviceThatFailsIdentificationLeavesTheOthersRegistered) {
  // "A1" is listed but never opens (serials are opened as numbers).
  Start({Device(sim::scUsb, "1000"), Device(sim::scUsb, "A1")});
  ASSERT_TRUE(RunUntil([&] { return scans_ > 0 && controller_->UpdatesRunning() == 0; }));
  EXPECT_EQ(registered_[1000], 1);
  EXPECT_TRUE(finished_[1000].Succeeded) << view_.Log;
  EXPECT_NE(LogPos(-1, "("), std::string::npos) << view_.Log;
  EXPECT_NE(view_.Log.find("Error 7 of searching for new devices"), std::string::npos);
  EXPECT_EQ(controller_->DevList.size(), 1u);
  // With several devices found at once, each identification line names its device.
  for (const char* line : {"Firmware version", "Bootloader version", "Processor ID"}) {
    EXPECT_NE(LogPos(1000, line), std::string::npos) << line << "\n" << view_.Log;
  }
}

TEST_F(ControllerTest, ADeviceChangeDuringAScanStartsOneMoreScan) {
  // 2001 is sent to its bootloader and comes back while 2002's slow replies keep the scan busy.
  sim::TSimDevice fast = Device(sim::scFtdi, "2001");
  fast.Mode = sim::smApplication;
  fast.ReenumerateMs = 300;
  sim::TSimDevice slow = Device(sim::scUsb, "2002");
  slow.Mode = sim::smApplication;
  slow.StartReply = std::nullopt;
  slow.Faults.DelayMs = 1500;
  slow.Faults.Only = {sim::kFaultText};
  Start({fast, slow});
  WatchDevices();
  ASSERT_TRUE(RunUntil([&] { return finished_.count(2001) > 0; })) << view_.Log;
  EXPECT_TRUE(finished_[2001].Succeeded);
  const auto sent = sim::ReadTranscript((dir_ / "out").string(), "2001");
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](auto& e) { return e.Command == 11; }));
}

TEST_F(ControllerTest, ADeviceBackInItsBootloaderBeforeTheNextScanIsIdentifiedAfresh) {
  // Back at once: no scan sees the device gone, and no scan was running when it changed.
  sim::TSimDevice d = Device(sim::scFtdi, "2101");
  d.Mode = sim::smApplication;
  d.ReenumerateMs = 1;
  Start({d});
  WatchDevices();
  ASSERT_TRUE(RunUntil([&] { return finished_.count(2101) > 0; })) << view_.Log;
  EXPECT_TRUE(finished_[2101].Succeeded);
}

TEST_F(ControllerTest, AFinishThatCannotBeSentIsAnError) {
  // The device leaves the bus after answering the last of its 40 parts.
  for (const sim::TSimChannel channel : {sim::scFtdi, sim::scUsb}) {
    SCOPED_TRACE(sim::ChannelName(channel));
    TearDown();
    SetUp();
    finished_.clear();
    view_ = {};
    sim::TSimDevice d = Device(channel, "3001");
    d.Faults.UnplugAfterParts = 40;
    Start({d});
    ASSERT_TRUE(RunUntil([&] { return finished_.count(3001) > 0; }));
    EXPECT_EQ(finished_[3001].Error, ueFinishNotSent);
    EXPECT_FALSE(finished_[3001].Succeeded);
    EXPECT_NE(view_.Log.find("Error 11 of firmware updating. Last response code of the device 128"),
              std::string::npos)
        << view_.Log;
    EXPECT_EQ(view_.Log.find("successfully loaded"), std::string::npos);
  }
}

TEST_F(ControllerTest, ADevicePulledDuringItsUpdateStaysCountedAsFailedAndNamed) {
  sim::TSimDevice pulled = Device(sim::scUsb, "7002", 1);
  pulled.Faults.UnplugAfterParts = 10;
  Start({Device(sim::scUsb, "7001"), pulled, Device(sim::scFtdi, "7003")});
  WatchDevices();
  ASSERT_TRUE(RunUntil([&] {
    return finished_.size() == 3 && view_.Panels["7002"].Destroyed && !controller_->ScanRunning();
  })) << view_.Log;
  EXPECT_FALSE(finished_[7002].Succeeded);
  EXPECT_NE(LogPos(7002, "Device disconnected"), std::string::npos) << view_.Log;
  TDeviceSummary expected;
  expected.Panels = 2;
  expected.Done = 2;
  expected.Failed = 1;
  expected.FailedAndGone = {7002};
  EXPECT_EQ(view_.Summary, expected);
  // A refresh starts the count afresh.
  options_.AutoWrite = false;
  controller_->updateDevicesClick();
  EXPECT_EQ(view_.Summary, TDeviceSummary{});
}

TEST_F(ControllerTest, AutomaticStartsFollowEachDevicesOwnLines) {
  Start({Device(sim::scUsb, "6001"), Device(sim::scUsb, "6002")});
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 2; }));
  const size_t firstStarts = LogPos(6001, "Starting firmware updating");
  const size_t secondConnected = LogPos(6002, "Device connected");
  ASSERT_NE(firstStarts, std::string::npos) << view_.Log;
  ASSERT_NE(secondConnected, std::string::npos) << view_.Log;
  EXPECT_LT(firstStarts, secondConnected) << view_.Log;
  EXPECT_LT(LogPos(6002, "Operation mode - Bootloader"),
            LogPos(6002, "Starting firmware updating"));
}

TEST_F(ControllerTest, AnEndedUpdateIsClearedUnderTheDeviceLock) {
  // A scan's reconciliation reads a record's update under DeviceLock: the update's end clears
  // it (and destroys the worker) only while holding that lock.
  Start({Device(sim::scUsb, "7001")});
  bool checked = false;
  bool lockHeld = false;
  view_.OnButton = [&](const std::string&, bool enabled) {
    if (!enabled || finished_.count(7001) == 0 || checked) return;
    checked = true;
    std::thread other([&] {
      lockHeld = !controller_->DeviceLock.try_lock();
      if (!lockHeld) controller_->DeviceLock.unlock();
    });
    other.join();
    EXPECT_EQ(controller_->DevList[0]->WriteThread, nullptr);
  };
  ASSERT_TRUE(RunUntil([&] { return checked; }));
  EXPECT_TRUE(lockHeld);
}

// A worker host whose image load throws something no one expects.
class TThrowingHost final : public IWorkerHost {
 public:
  void SyncLog(TLogKind, int32_t, const std::string& text) override { Lines += text + "\n"; }
  bool SyncLoadFirmware(TBlockList&, TFirmwareVersion&, std::string&) override {
    throw std::runtime_error("unexpected");
  }
  void SyncProgress(const TDevEntry&, int) override {}
  std::string Lines;
};

TEST_F(ControllerTest, AnExceptionInAnUpdateEndsItAsErrorOne) {
  access_ = MakeDeviceAccess(options_, SystemClock());
  TThrowingHost host;
  TDevEntry entry(8001, ckUsb);
  entry.BootMode = true;
  TWriteThread thread(host, *access_, options_, SystemClock(), entry);
  std::promise<void> ended;
  thread.Start([&] { ended.set_value(); });
  ended.get_future().wait();
  thread.Join();
  EXPECT_EQ(thread.ErrorCode, ueImageNotLoaded);
  EXPECT_FALSE(thread.Succeeded);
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

// The log file on: the daily files hold the window's lines, and the report file beside them the
// update's line in the format of `vlfw update --report`.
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
  for (const auto& f : std::filesystem::directory_iterator(folder)) {
    if (f.path().extension() == ".log") files.push_back(f.path());
  }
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

  std::ifstream report(folder / "report.jsonl");
  std::vector<nlohmann::json> reported;
  for (std::string line; std::getline(report, line);) {
    reported.push_back(nlohmann::json::parse(line));
  }
  ASSERT_EQ(reported.size(), 1u);
  const nlohmann::json& r = reported[0];
  EXPECT_EQ(r["serial"], 5005);
  EXPECT_EQ(r["channel"], "usb");
  EXPECT_EQ(r["processorId"], "0x26013F37");
  EXPECT_EQ(r["versionBefore"], "VLKS-8.50");
  EXPECT_EQ(r["image"], (dir_ / "image.eraw").string());
  EXPECT_EQ(r["imageSha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(r["imageVersion"], "VLKS-9.10");
  EXPECT_EQ(r["result"]["code"], 0);
  EXPECT_EQ(r["result"]["text"], "Firmware updating is successfully completed");
}

// A report line that cannot be written is not dropped silently: a red line names the file and
// the system's reason.
TEST_F(ControllerTest, ReportLineNotWrittenIsARedLine) {
  Start({Device(sim::scUsb, "5005")});
  options_.WriteLogToFile = true;
  const std::filesystem::path folder = dir_ / "logs";
  std::filesystem::create_directories(folder / "report.jsonl");  // a folder: no line fits in
  controller_->SetLogFolder(folder);
  ASSERT_TRUE(RunUntil([&] { return finished_.count(5005) > 0; }));
  ASSERT_TRUE(finished_[5005].Succeeded);
  EXPECT_NE(view_.RedLines.find("Report line not written to " + (folder / "report.jsonl").string() +
                                ": "),
            std::string::npos)
      << view_.Log;
}

}  // namespace
}  // namespace vlfw
