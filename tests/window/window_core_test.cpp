// The window's decisions without a toolkit, through a fake front end over a real controller
// (driver libraries that list no device).
#include "window/window_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "control/controller.h"
#include "device/access.h"
#include "device/options.h"
#include "lang/language.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "support/no_devices.h"

namespace vlfw {
namespace {

// The controller's side of the window: only the log is kept.
class TLogOnlyView final : public IView {
 public:
  // Runs TWindowCore against a real TController whose device source lists nothing. TFakeWindow
  // records what the core tells the front end, and TLogOnlyView keeps the log lines. The fixture
  // builds the controller first, then the core with a port lister that counts its calls under a
  // mutex. It then points the fake window back at the core, so SetChecked passes box changes on as
  // clicks would. TearDown frees the core before the controller's FormDestroy and the controller,
  // then restores the global language.
  void AppendLogLine(TLogKind kind, const std::string& line) override {
    Lines.push_back({kind, line});
  }
  void SetImageLabels(const std::string&, const std::string&) override {}
  void SetRecentFiles(const std::vector<std::string>&) override {}
  std::unique_ptr<IDevicePanel> CreatePanel(size_t, const std::string&, const std::string&,
                                            const std::string&, std::function<void()>) override {
    return nullptr;
  }
  void SetDevPanelMinHeight(int) override {}
  void ShowErrorBox(const std::string&) override {}
  void CloseWindow() override {}
  // Every appended line with its kind, in arrival order; RedLines reads the lkError entries from
  // here.
  std::vector<std::pair<TLogKind, std::string>> Lines;
};

// A front end that remembers what it was told; a box set in code reaches the core as a click's.
class TFakeWindow final : public IWindowView {
 public:
  bool Checked(TBox box) const override { return boxes_[box]; }
  void SetChecked(TBox box, bool checked) override {
    // Returning on an unchanged state means the core only hears real changes; checking a box that
    // is already checked sends nothing.
    if (boxes_[box] == checked) return;
    boxes_[box] = checked;
    // Core stays null until SetUp wires it; a box set before then is stored but reaches no core.
    if (Core != nullptr) Core->BoxChanged(box, checked);
  }
  void SetFileControlsVisible(bool visible) override { FileControls = visible; }
  void SetComPortEnabled(bool enabled) override { ComPortEnabled = enabled; }
  void ShowComPorts(const std::vector<std::string>& ports) override {
    Ports = ports;
    // Counting fills lets a test see how many listings reached the window, not just the last
    // result.
    ++PortFills;
  }
  void ShowSummaryLine(bool visible, const std::string& text) override {
    SummaryVisible = visible;
    Summary = text;
  }
  void ShowError(const std::string& title, const std::string& text) override {
    Errors.push_back(title + ": " + text);
  }
  bool Ask(const std::string& title, const std::string& text, const std::string& yes,
           const std::string& no) override {
    Questions.push_back(title + ": " + text + " [" + yes + "/" + no + "]");
    // Every question is recorded, then answered with the same preset Answer.
    return Answer;
  }
  std::string FileText() const override { return File; }
  void SetFileText(const std::string& text) override { File = text; }
  void SetRecentFiles(const std::vector<std::string>& files) override { Recent = files; }
  void SetCaptions(int language) override { Language = language; }
  TDesktopSize VirtualDesktop() const override { return {1920, 1080}; }
  void ApplyPlace(const TMainFormValues& values) override { Placed = values; }
  // A fixed place; the save test expects 10,20,800,600 and 150 from here in the written MainForm
  // line, not the values read from the file.
  TWindowPlace Place() const override { return {10, 20, 800, 600, 150}; }
  void WatchDevices() override { ++Watches; }
  void CloseWindow() override { ++Closes; }

  TWindowCore* Core = nullptr;
  // Empty until the core first shows or hides the file controls, so a test can tell "never set"
  // from "hidden".
  std::optional<bool> FileControls;
  bool ComPortEnabled = false;
  std::vector<std::string> Ports;
  int PortFills = 0;
  bool SummaryVisible = false;
  std::string Summary;
  std::vector<std::string> Errors;
  std::vector<std::string> Questions;
  bool Answer = false;
  std::string File;
  std::vector<std::string> Recent;
  // Stays -1 until SetCaptions is called, outside the 0 and 1 the tests use.
  int Language = -1;
  std::optional<TMainFormValues> Placed;
  int Watches = 0;
  int Closes = 0;

 private:
  // Indexed by TBox; every box starts unchecked.
  bool boxes_[bxCount] = {};
};

class WindowCore : public testing::Test {
 protected:
  void SetUp() override {
    savedLanguage_ = CurrentLanguage;
    CurrentLanguage = 1;
    // The controller must exist before the core, which takes it by reference. English is set
    // first, so texts compared in English match.
    controller_ = std::make_unique<TController>(loop_, log_, options_, devices_);
    // The lister may run off the main thread, so it reads ports_ and counts calls under
    // portsMutex_.
    core_ = std::make_unique<TWindowCore>(window_, *controller_, options_, loop_, [this] {
      std::lock_guard lock(portsMutex_);
      ++listings_;
      return ports_;
    });
    // Wired last, so boxes set by the tests reach this core.
    window_.Core = core_.get();
  }
  void TearDown() override {
    // The core is freed first because it holds a reference to the controller; FormDestroy then
    // runs before the controller itself is freed.
    core_.reset();
    controller_->FormDestroy();
    controller_.reset();
    CurrentLanguage = savedLanguage_;
  }

  // Joins the error-kind log lines, each followed by a newline, so a test can search them for a
  // message.
  std::string RedLines() const {
    std::string text;
    for (const auto& [kind, line] : log_.Lines) {
      if (kind == lkError) text += line + "\n";
    }
    return text;
  }

  int savedLanguage_ = 1;
  TEventLoop loop_;
  TOptions options_;
  test::TNoDevices devices_;
  TLogOnlyView log_;
  TFakeWindow window_;
  std::unique_ptr<TController> controller_;
  std::unique_ptr<TWindowCore> core_;
  std::mutex portsMutex_;
  // What the lister returns; tests change it under portsMutex_ while a listing may be running.
  std::vector<std::string> ports_ = {"/dev/ttyUSB0"};
  // Number of times the lister ran, read under portsMutex_.
  int listings_ = 0;
};

// The start reads the settings into the boxes (and so the options), the captions' language and
// the place; saving writes the boxes and the front end's place back.
TEST_F(WindowCore, TheStartLoadsTheSettingsAndSavingWritesThemBack) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "window_core_start";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path ini = dir / kSettingsFileName;
  // Russian in the file must turn both the captions and CurrentLanguage to 0. The MainForm values
  // must come back through ApplyPlace, for example 30 as Left and 150 as LogHeight, and into the
  // boxes and options.
  std::ofstream(ini, std::ios::binary)
      << "[COMMON]\nLanguage=Russian\nMainForm=30,40,800,600,1,150,1,0,0,1,0,0\n";
  core_->Start(dir, false, devices_, true);
  EXPECT_EQ(window_.Language, 0);
  EXPECT_EQ(CurrentLanguage.load(), 0);
  ASSERT_TRUE(window_.Placed.has_value());
  EXPECT_EQ(window_.Placed->Left, 30);
  EXPECT_EQ(window_.Placed->LogHeight, 150);
  EXPECT_TRUE(window_.Checked(bxAutoWrite));
  EXPECT_TRUE(options_.AutoWrite);
  EXPECT_TRUE(options_.WriteLogToFile);
  EXPECT_TRUE(window_.ComPortEnabled);
  EXPECT_EQ(window_.FileControls, false);
  EXPECT_EQ(window_.Watches, 1);
  EXPECT_TRUE(window_.Errors.empty());

  // Checking one more box before saving shows that the boxes are written. The eighth MainForm
  // field goes from 0 to 1, while the position and log height now come from the fake's Place.
  window_.SetChecked(bxStartApp, true);
  core_->SaveSettings();
  std::string text;
  {
    std::ifstream in(ini, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(text.find("MainForm=10,20,800,600,1,150,1,1,0,1,0,0"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}

TEST_F(WindowCore, WithoutDriverLibrariesTheStartSaysSoAndCloses) {
  // A separate controller and core over a device source built with both flags false, which Start
  // must answer with exactly one error box and then a close.
  test::TNoDevices none(false, false);
  auto controller = std::make_unique<TController>(loop_, log_, options_, none);
  TWindowCore core(window_, *controller, options_, loop_,
                   [] { return std::vector<std::string>{}; });
  window_.Core = &core;
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "window_core_none";
  std::filesystem::create_directories(dir);
  core.Start(dir, false, none, false);
  ASSERT_EQ(window_.Errors.size(), 1u);
  EXPECT_EQ(window_.Errors[0], "Velistrom Firmware Loader: " + Msg(msConnectAndInstallDriver));
  // The close arrives through the event loop, so the loop runs until it happens or a minute
  // passes.
  ASSERT_TRUE(loop_.RunUntil([&] { return window_.Closes == 1; }, SystemClock().NowMs() + 60000));
  // Points the window back at the fixture's core, so it holds no pointer to this local core once
  // the local core goes out of scope.
  window_.Core = core_.get();
  // The local controller needs its own FormDestroy; TearDown only handles the fixture's.
  controller->FormDestroy();
  std::filesystem::remove_all(dir);
}

TEST_F(WindowCore, EveryBoxKeepsItsOptionInStep) {
  const std::pair<TBox, std::atomic<bool>*> pairs[] = {{bxAutoWrite, &options_.AutoWrite},
                                                       {bxStartApp, &options_.StartApp},
                                                       {bxStartLoader, &options_.StartLoader},
                                                       {bxDisableFtdi, &options_.DisableFtdi},
                                                       {bxWriteLogToFile, &options_.WriteLogToFile},
                                                       {bxNeedComPort, &options_.NeedComPort},
                                                       {bxAutoClose, &options_.AutoClose}};
  // Each box is checked and then cleared, so both directions are seen; boxes start unchecked, so
  // the first SetChecked is a real change.
  for (const auto& [box, option] : pairs) {
    window_.SetChecked(box, true);
    EXPECT_TRUE(*option) << box;
    window_.SetChecked(box, false);
    EXPECT_FALSE(*option) << box;
  }
  // NeedComPort also switches the port control on and off, beyond its option.
  window_.SetChecked(bxNeedComPort, true);
  EXPECT_TRUE(window_.ComPortEnabled);
  window_.SetChecked(bxNeedComPort, false);
  EXPECT_FALSE(window_.ComPortEnabled);
}

TEST_F(WindowCore, FileControlsShowForAFileTheCommandLineDidNotName) {
  struct TCase {
    bool FromCommandLine;
    bool External;
    bool Shown;
  };
  // Controls show only for an external file the command line did not name: an internal file hides
  // them, and a named file hides them even when external.
  const TCase cases[] = {{false, false, false}, {false, true, true}, {true, true, false}};
  for (const TCase& c : cases) {
    controller_->FileFromCommandLine = c.FromCommandLine;
    // In the third case the box is already checked, so no change is sent and ExternalFirmware
    // keeps the value set by the second case.
    window_.SetChecked(bxExternFirmware, c.External);
    core_->ShowFileControls();
    EXPECT_EQ(controller_->ExternalFirmware, c.External);
    EXPECT_EQ(window_.FileControls, c.Shown) << c.FromCommandLine << c.External;
  }
}

TEST_F(WindowCore, AMissingImageHoldsAutomaticWritingBackWithARedLine) {
  TCommandLine line;
  line.AutoWriteSwitch = true;
  // Two paths, so each needs its own red line; the message keeps each path exactly as given,
  // extension case included.
  line.MissingImages = {"/fw/a.eraw", "/fw/b.ERAW"};
  core_->SetCommandLine(line);
  // The box is on before the hold, so the test can see the hold clear both the box and its option.
  window_.SetChecked(bxAutoWrite, true);
  core_->HoldAutoWriteForMissingImages();
  EXPECT_TRUE(core_->AutoWriteHeld());
  EXPECT_FALSE(window_.Checked(bxAutoWrite));
  EXPECT_FALSE(options_.AutoWrite);
  const std::string red = RedLines();
  for (const char* path : {"/fw/a.eraw", "/fw/b.ERAW"}) {
    EXPECT_NE(red.find(std::string("Firmware file ") + path +
                       " named on the command line not found: automatic writing is off"),
              std::string::npos)
        << red;
  }
  // Nothing missing: nothing held.
  core_->SetCommandLine({});
  // A fresh core is used because the fixture's core is already held; this one gets a null lister.
  auto other = std::make_unique<TWindowCore>(window_, *controller_, options_, loop_, nullptr);
  other->HoldAutoWriteForMissingImages();
  EXPECT_FALSE(other->AutoWriteHeld());
}

TEST_F(WindowCore, UnwritableSettingsAreABoxOrARedLineOnAnUnattendedStation) {
  struct TCase {
    const char* Name;
    bool AutoWriteBox;
    bool AutoCloseBox;
    bool AutoWriteSwitch;
    bool AutoCloseSwitch;
    bool Line;
  };
  // Only a station with neither automatic writing nor automatic closing, by box or by switch, gets
  // an error box. Any one of the four turns it into a red log line with no box.
  const TCase cases[] = {{"attended", false, false, false, false, false},
                         {"autowrite box", true, false, false, false, true},
                         {"autoclose box", false, true, false, false, true},
                         {"autowrite switch", false, false, true, false, true},
                         {"autoclose switch", false, false, false, true, true}};
  for (const TCase& c : cases) {
    // Errors and log are cleared for every case, so each case's checks see only its own output.
    window_.Errors.clear();
    log_.Lines.clear();
    // Both boxes are set every round, which also clears one that the previous case checked.
    window_.SetChecked(bxAutoWrite, c.AutoWriteBox);
    window_.SetChecked(bxAutoClose, c.AutoCloseBox);
    TCommandLine line;
    line.AutoWriteSwitch = c.AutoWriteSwitch;
    line.AutoCloseSwitch = c.AutoCloseSwitch;
    core_->SetCommandLine(line);
    core_->ReportUnwritableSettings("/ro/VLFWLoader.ini");
    const std::string text = "Unable to write to /ro/VLFWLoader.ini";
    if (c.Line) {
      EXPECT_TRUE(window_.Errors.empty()) << c.Name;
      EXPECT_NE(RedLines().find(text), std::string::npos) << c.Name;
    } else {
      ASSERT_EQ(window_.Errors.size(), 1u) << c.Name;
      EXPECT_EQ(window_.Errors[0], "Velistrom Firmware Loader: " + text);
      EXPECT_EQ(RedLines(), "");
    }
  }
}

TEST_F(WindowCore, NoUpdateRunningClosesWithoutAQuestion) {
  // With no update running, the core allows closing without asking anything.
  EXPECT_TRUE(core_->UserMayClose());
  EXPECT_TRUE(window_.Questions.empty());
}

TEST_F(WindowCore, TheSummaryLineInBothLanguages) {
  TDeviceSummary counts;
  counts.Panels = 3;
  counts.Updating = 1;
  counts.Done = 1;
  counts.Failed = 2;
  counts.FailedAndGone = {7002, 7005};
  struct TCase {
    int Language;
    TDeviceSummary Summary;
    bool Visible;
    const char* Text;
  };
  TDeviceSummary onlyGone;
  onlyGone.Failed = 1;
  onlyGone.FailedAndGone = {7002};
  // The disconnected list is added only when FailedAndGone is not empty. An all-zero summary still
  // has its text built, but the line is hidden.
  const TCase cases[] = {
      {1, counts, true, "Updating 1 · Done 1 · Failed 2 (disconnected: 7002, 7005)"},
      {0, counts, true, "Обновляются 1 · Готово 1 · С ошибкой 2 (отключены: 7002, 7005)"},
      {1, onlyGone, true, "Updating 0 · Done 0 · Failed 1 (disconnected: 7002)"},
      {1, TDeviceSummary{}, false, "Updating 0 · Done 0 · Failed 0"}};
  for (const TCase& c : cases) {
    // The language is switched per case, so the same core renders each text in the language
    // current at call time.
    CurrentLanguage = c.Language;
    core_->ShowSummary(c.Summary);
    EXPECT_EQ(window_.SummaryVisible, c.Visible) << c.Text;
    EXPECT_EQ(window_.Summary, c.Text);
  }
}

TEST_F(WindowCore, PortsAreListedOffTheMainThreadAndOnceMoreAfterAChangeMeanwhile) {
  // The direct fill lists at once: the window holds the port when the call returns, after one
  // listing.
  core_->FillComPortList();
  EXPECT_EQ(window_.Ports, std::vector<std::string>{"/dev/ttyUSB0"});
  {
    std::lock_guard lock(portsMutex_);
    ports_ = {"/dev/ttyACM0", "/dev/ttyUSB0"};
  }
  // Three changes while the first listing runs: one more listing after it, not three.
  core_->RefillComPortsInBackground();
  core_->RefillComPortsInBackground();
  core_->RefillComPortsInBackground();
  // Three fills in all: the direct one, the first background listing, and one repeat for the
  // changes made meanwhile. A fourth fill would mean every request listed again.
  ASSERT_TRUE(
      loop_.RunUntil([&] { return window_.PortFills == 3; }, SystemClock().NowMs() + 60000));
  EXPECT_EQ(window_.Ports, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB0"}));
  std::lock_guard lock(portsMutex_);
  // Listings equal fills, so every listing the lister ran reached the window.
  EXPECT_EQ(listings_, 3);
}

}  // namespace
}  // namespace vlfw
