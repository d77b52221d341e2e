// The window over the controller, in-process: show-time set-up, captions, the no-driver box,
// settings at show and at exit, the boxes kept in step with the options, device changes.
#include "app/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/dev_group.h"
#include "app/log_pane.h"
#include "app/start_guard.h"
#include "control/controller.h"
#include "device/access.h"
#include "lang/language.h"
#include "support/no_devices.h"
#include "support/recorded_boxes.h"
#include "window/texts.h"

namespace vlfw {
namespace {

namespace fs = std::filesystem;

// Each test builds a window over a device layer with no devices, whose bound libraries the test
// chooses, and records every box.
class MainForm : public testing::Test {
 protected:
  void SetUp() override {
    // A folder per test, which is also the executable folder, so the settings file lands here.
    dir_ = fs::path(testing::TempDir()) /
           ("form_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    savedLanguage_ = CurrentLanguage;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    CurrentLanguage = savedLanguage_;
  }

  // Binary mode, so "\n" stays one byte and the file compares exactly in ReadSettings.
  void WriteSettings(const std::string& text) {
    std::ofstream(dir_ / kSettingsFileName, std::ios::binary) << text;
  }
  std::string ReadSettings() const {
    std::ifstream in(dir_ / kSettingsFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The arguments go in as the command line without the program's name. ftdi and usb decide which
  // driver libraries count as bound.
  std::unique_ptr<TMainForm> MakeForm(std::vector<std::string> args = {}, bool ftdi = true,
                                      bool usb = true) {
    devices_ = std::make_unique<test::TNoDevices>(ftdi, usb);
    TMainFormEnv env;
    env.Args = std::move(args);
    env.ExeDir = dir_;
    env.Boxes = &boxes_;
    // The lambdas read the members when called, so a test may change systemRussian_ or ports_
    // after the form exists.
    env.SystemIsRussian = [this] { return systemRussian_; };
    env.ComPorts = [this] { return ports_; };
    // No system watch: device changes come only through WMDeviceChange.
    env.WatchDevices = false;
    return std::make_unique<TMainForm>(options_, *devices_, std::move(env));
  }

  // Closes the window the way the user does and waits until the controller let it close.
  static void CloseAndWait(TMainForm& form) {
    form.close();
    // close() is the user's close; the window hides once the controller has let it go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 30000));
  }

  static QStringList LogLines(TMainForm& form) {
    return form.Ui().reLog->toPlainText().split('\n');
  }

  fs::path dir_;
  int savedLanguage_ = 0;
  bool systemRussian_ = false;
  // The first port becomes the selection when the list is shown.
  std::vector<std::string> ports_ = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
  TOptions options_;
  std::unique_ptr<test::TNoDevices> devices_;
  test::TRecordedBoxes boxes_;
};

TEST_F(MainForm, CaptionsFollowTheSettingsLanguage) {
  struct TCase {
    const char* Setting;
    bool SystemRussian;
    const char* Title;
    const char* Group;
  };
  // An explicit setting wins over the system, and lower case is accepted. An unknown value falls
  // back to the system language.
  const TCase cases[] = {{"English", true, "Velistrom Firmware Loader", "Configuration"},
                         {"russian", false, "Обновление прошивки Велистром", "Настройки"},
                         {"Deutsch", true, "Обновление прошивки Велистром", "Настройки"},
                         {"Deutsch", false, "Velistrom Firmware Loader", "Configuration"}};
  for (const TCase& c : cases) {
    WriteSettings(std::string("[COMMON]\nLanguage=") + c.Setting + "\n");
    systemRussian_ = c.SystemRussian;
    auto form = MakeForm();
    form->show();
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8(c.Title)) << c.Setting;
    EXPECT_EQ(form->Ui().gbFile->title(), QString::fromUtf8(c.Group)) << c.Setting;
    // Qt's own dialogs and menus follow too (Debian's qt6-translations-l10n).
    const bool russian = std::string_view(c.Group) == "Настройки";
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"),
              QString::fromUtf8(russian ? "Перейти к:" : "Look in:"))
        << c.Setting;
    CloseAndWait(*form);
  }
  // No case showed any box.
  EXPECT_TRUE(boxes_.Shown.empty());
}

TEST_F(MainForm, NoDriverLibraryShowsTheBoxOnceAndCloses) {
  auto form = MakeForm({}, false, false);
  form->show();
  // The box has been shown by the time show() returns; the close comes after it, from the event
  // loop.
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(boxes_.Shown[0].first, "Velistrom Firmware Loader");
  EXPECT_EQ(boxes_.Shown[0].second,
            QString::fromUtf8(GetText(CurrentLanguage, msConnectAndInstallDriver)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 30000));
  EXPECT_EQ(form->ExitCode(), -1);
  // The posted close shows no second box.
  EXPECT_EQ(boxes_.Shown.size(), 1u);
}

// A missing FTDI library is a red line; a missing USB library only information, as a station
// that works through FTDI or COM alone never needs it.
TEST_F(MainForm, MissingLibraryLines) {
  struct TCase {
    bool Ftdi, Usb;
    const char* Line;
    const char* Colour;
  };
  for (const TCase& c :
       {TCase{false, true, "Device -------\tFTDI device driver is not installed", "#FF0000"},
        TCase{true, false, "Device -------\tKestrelon device driver is not installed",
              "#000000"}}) {
    WriteSettings("[COMMON]\nLanguage=English\n");
    auto form = MakeForm({}, c.Ftdi, c.Usb);
    form->show();
    EXPECT_TRUE(boxes_.Shown.empty());
    const QStringList lines = LogLines(*form);
    // An exact whole line, found once, in the colour given.
    const qsizetype at = lines.indexOf(c.Line);
    ASSERT_GE(at, 0) << form->Ui().reLog->toPlainText().toStdString();
    EXPECT_EQ(lines.count(c.Line), 1);
    EXPECT_EQ(form->Ui().reLog->LineColour(static_cast<int>(at)), QColor(c.Colour)) << c.Line;
    CloseAndWait(*form);
  }
}

TEST_F(MainForm, FirstRunWritesTheSettingsFile) {
  systemRussian_ = true;
  auto form = MakeForm();
  form->show();
  // A system reported as Russian gives language 0 while the key is still empty.
  EXPECT_EQ(CurrentLanguage, 0);
  // Language is created empty at show, before anything else.
  EXPECT_EQ(ReadSettings(), "[COMMON]\nLanguage=\n");
  CloseAndWait(*form);
  form.reset();
  const std::string text = ReadSettings();
  // At close the empty Language key is kept, and MainForm and LastFile follow it.
  EXPECT_NE(text.find("[COMMON]\nLanguage=\nMainForm="), std::string::npos) << text;
  EXPECT_NE(text.find(",209,0,0,0,0,0,0\nLastFile=\n"), std::string::npos) << text;
}

TEST_F(MainForm, SwitchesApplyOverSavedBoxesAndOnlySomeAreSaved) {
  WriteSettings("[COMMON]\nLanguage=English\nMainForm=0,0,800,600,0,150,1,0,0,0,0,0\n");
  // Bare, slash and dash spellings of the switches, in any case, are accepted.
  auto form = MakeForm({"autowrite", "/DisableFTDI", "-usestartloader"});
  form->show();
  TMainFormUi& ui = form->Ui();
  EXPECT_TRUE(ui.cbAutoWrite->isChecked());
  EXPECT_TRUE(ui.cbDisableFTDI->isChecked());
  EXPECT_TRUE(ui.cbStartLoader->isChecked());
  EXPECT_TRUE(ui.cbWritelogToFile->isChecked());
  EXPECT_EQ(ui.LogHeight(), 150);
  // The options the workers read follow.
  EXPECT_TRUE(options_.AutoWrite);
  EXPECT_TRUE(options_.DisableFtdi);
  EXPECT_TRUE(options_.StartLoader);
  EXPECT_TRUE(options_.WriteLogToFile);
  CloseAndWait(*form);
  form.reset();
  // autowrite leaves the saved state; disableftdi is saved like a choice; the log height stays.
  EXPECT_NE(ReadSettings().find(",0,150,1,0,1,0,0,0\n"), std::string::npos) << ReadSettings();
}

TEST_F(MainForm, AHandedOverFileIsLoggedAndTakenAsTheChosenImage) {
  WriteSettings("[COMMON]\nLanguage=English\n");
  auto form = MakeForm();
  form->show();
  ASSERT_FALSE(form->Ui().cbExternFirmware->isChecked());
  const std::string path = (dir_ / "handed.eraw").string();
  // A file passed on by a second start is logged, ticks the external-firmware box, and becomes the
  // controller's firmware file.
  form->OpenHandedFile(path);
  EXPECT_TRUE(LogLines(*form).contains(
      QString::fromStdString("Device -------\tFile handed over by a second start: " + path)))
      << form->Ui().reLog->toPlainText().toStdString();
  EXPECT_TRUE(form->Ui().cbExternFirmware->isChecked());
  EXPECT_EQ(form->Ui().edFWFile->currentText().toStdString(), path);
  EXPECT_EQ(form->Controller().FirmwareFile, path);
  CloseAndWait(*form);
}

TEST_F(MainForm, MissingImageOnTheCommandLineTurnsAutomaticWritingOff) {
  // Saved on, switched on, and still off: nothing is written in place of the missing file, and
  // the saved choice survives the run.
  WriteSettings("[COMMON]\nLanguage=English\nMainForm=0,0,800,600,1,150,0,0,0,0,0,0\n");
  const std::string missing = (dir_ / "missing.ERAW").string();
  // autoclose makes the station unattended, so nothing here may raise a box.
  auto form = MakeForm({missing, "autowrite", "autoclose"});
  form->show();
  EXPECT_FALSE(form->Ui().cbAutoWrite->isChecked());
  EXPECT_FALSE(options_.AutoWrite);
  const QStringList lines = LogLines(*form);
  // The path is escaped, so its dots and slashes match literally.
  const auto at = lines.indexOf(
      QRegularExpression(".*" + QRegularExpression::escape(QString::fromStdString(missing)) +
                         ".*automatic writing is off.*"));
  ASSERT_GE(at, 0) << form->Ui().reLog->toPlainText().toStdString();
  EXPECT_EQ(form->Ui().reLog->LineColour(static_cast<int>(at)), QColor("#FF0000"));
  EXPECT_TRUE(boxes_.Shown.empty());
  CloseAndWait(*form);
  form.reset();
  // The saved autowrite 1 is written back although the box was off all run.
  EXPECT_NE(ReadSettings().find(",1,150,"), std::string::npos) << ReadSettings();
}

TEST_F(MainForm, SummaryLineShowsTheCountsItIsGiven) {
  TDeviceSummary counts;
  counts.Panels = 4;
  counts.Updating = 1;
  counts.Done = 2;
  counts.Failed = 2;
  // Example: the same counts plus two gone devices; the line shows the counts, then the gone
  // serials joined with ", ".
  TDeviceSummary gone = counts;
  gone.FailedAndGone = {7002, 7005};
  // No panels at all: the line still shows, because a failed device is gone.
  TDeviceSummary onlyGone;
  onlyGone.Failed = 1;
  onlyGone.FailedAndGone = {7002};
  struct TCase {
    const char* Language;
    TDeviceSummary Summary;
    const char* Text;  // null: hidden
  };
  const TCase cases[] = {
      {"English", counts, "Updating 1 · Done 2 · Failed 2"},
      {"Russian", counts, "Обновляются 1 · Готово 2 · С ошибкой 2"},
      {"English", gone, "Updating 1 · Done 2 · Failed 2 (disconnected: 7002, 7005)"},
      {"Russian", gone, "Обновляются 1 · Готово 2 · С ошибкой 2 (отключены: 7002, 7005)"},
      {"English", onlyGone, "Updating 0 · Done 0 · Failed 1 (disconnected: 7002)"},
      {"English", TDeviceSummary{}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text ? c.Text : "hidden");
    WriteSettings(std::string("[COMMON]\nLanguage=") + c.Language + "\n");
    auto form = MakeForm();
    form->show();
    QLabel* summary = form->Ui().DevSummary;
    // The line is hidden until a summary is given.
    EXPECT_FALSE(summary->isVisibleTo(form.get()));
    form->ShowSummary(c.Summary);
    EXPECT_EQ(summary->isVisibleTo(form.get()), c.Text != nullptr);
    if (c.Text != nullptr) {
      EXPECT_EQ(summary->text(), QString::fromUtf8(c.Text));
    }
    CloseAndWait(*form);
  }
}

TEST_F(MainForm, TheClickedPanelStaysUnderThePointer) {
  // Seven devices at 800 x 600; the third one's update starts from its button.
  WriteSettings("[COMMON]\nLanguage=English\nMainForm=0,0,800,600,0,209,0,0,0,0,0,0\n");
  auto form = MakeForm();
  form->show();
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // The first scan's end sets the panel area's height from the devices it found (none here):
  // it must not fall between the click and the checks.
  ASSERT_TRUE(QTest::qWaitFor([&] { return devices_->Listings >= 1; }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Controller().ScanRunning(); }, 30000));
  std::vector<std::unique_ptr<IDevicePanel>> panels;
  for (int i = 0; i < 7; ++i) {
    // The third panel's button disables itself when clicked.
    panels.push_back(form->CreatePanel(i, std::to_string(1001 + i), "F", "B",
                                       [&panels] { panels[2]->SetButtonEnabled(false); }));
    panels.back()->SetButtonEnabled(true);
  }
  form->SetDevPanelMinHeight(7 * 96);
  TDeviceSummary summary;
  summary.Panels = 7;
  summary.Updating = 1;
  form->ShowSummary(summary);
  auto& third = static_cast<TFWLoaderDevGroup&>(*panels[2]);
  QScrollArea* area = form->Ui().ScrollBox1;
  QApplication::processEvents();
  // Scrolling the third button into view gives the area a non-zero offset, which the click must
  // keep.
  area->ensureWidgetVisible(third.UpdateButton);
  QApplication::processEvents();
  const int scrolled = area->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  const QPoint before = third.UpdateButton->mapTo(form.get(), QPoint(0, 0));
  QTest::mouseClick(third.UpdateButton, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(third.UpdateButton->isEnabled());
  // The click neither scrolls the area nor moves the button under the pointer.
  EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(third.UpdateButton->mapTo(form.get(), QPoint(0, 0)), before);
  // Several panels are in view at this size, the summary line above them.
  EXPECT_GE(area->viewport()->height(), 2 * 96);
  EXPECT_TRUE(form->Ui().DevSummary->text().startsWith("Updating 1 "));
  // The panels go before the close, while the form they sit in still exists.
  panels.clear();
  CloseAndWait(*form);
}

TEST_F(MainForm, EveryBoxKeepsItsOptionInStep) {
  auto form = MakeForm();
  form->show();
  TMainFormUi& ui = form->Ui();
  // Each box with the option it drives; each is clicked on and off again.
  const std::pair<QCheckBox*, std::atomic<bool>*> pairs[] = {
      {ui.cbAutoWrite, &options_.AutoWrite},
      {ui.cbStartApp, &options_.StartApp},
      {ui.cbStartLoader, &options_.StartLoader},
      {ui.cbDisableFTDI, &options_.DisableFtdi},
      {ui.cbWritelogToFile, &options_.WriteLogToFile},
      {ui.isNeedComPort, &options_.NeedComPort},
      {ui.cbAutoClose, &options_.AutoClose}};
  for (const auto& [box, option] : pairs) {
    box->click();
    EXPECT_TRUE(*option) << box->objectName().toStdString();
    box->click();
    EXPECT_FALSE(*option) << box->objectName().toStdString();
  }
  ui.isNeedComPort->click();
  EXPECT_TRUE(ui.COMportsComboBox->isEnabled());
  // Enabling COM mode selects the first listed port as the option's port.
  EXPECT_EQ(options_.ComPort(), "/dev/ttyUSB0");
  ui.isNeedComPort->click();
  EXPECT_FALSE(ui.COMportsComboBox->isEnabled());
  CloseAndWait(*form);
}

TEST_F(MainForm, FileControlsFollowTheSourceChoice) {
  const fs::path image = dir_ / "New.ERAW";
  // Not a valid image, but the file exists, so it does not count as missing.
  std::ofstream(image) << "not an image";
  struct TCase {
    std::vector<std::string> Args;
    bool ShownAfterTick;
    std::string Text;
  };
  // With no file named, the box is empty and ticking shows the controls. With a file named, the
  // box shows that file and ticking keeps the controls hidden.
  const TCase cases[] = {{{}, true, ""}, {{image.string()}, false, image.string()}};
  for (const TCase& c : cases) {
    WriteSettings("[COMMON]\nLastFile=/fw/last.eraw\n");
    auto form = MakeForm(c.Args);
    form->show();
    TMainFormUi& ui = form->Ui();
    EXPECT_FALSE(ui.edFWFile->isVisible());
    EXPECT_FALSE(ui.btnFwLoad->isVisible());
    EXPECT_FALSE(ui.btnFwOpen->isVisible());
    EXPECT_EQ(ui.edFWFile->currentText().toStdString(), c.Text);
    ui.cbExternFirmware->click();
    EXPECT_EQ(ui.edFWFile->isVisible(), c.ShownAfterTick);
    EXPECT_EQ(ui.btnFwOpen->isVisible(), c.ShownAfterTick);
    CloseAndWait(*form);
    form.reset();
    // LastFile is saved as the box's text, which replaces the saved /fw/last.eraw in both cases.
    EXPECT_NE(ReadSettings().find("LastFile=" + c.Text + "\n"), std::string::npos);
  }
}

TEST_F(MainForm, DeviceChangeRefillsPortsAndRescansOutsideComMode) {
  auto form = MakeForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return devices_->Listings >= 1; }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Controller().ScanRunning(); }, 30000));
  TMainFormUi& ui = form->Ui();
  // The second port is selected, so the test can see the selection move to the new list's first
  // port.
  ui.COMportsComboBox->setCurrentIndex(1);
  ports_ = {"/dev/ttyACM0", "/dev/ttyUSB0"};
  const int before = devices_->Listings;
  // Delivers a device change as the system's watch would.
  form->WMDeviceChange();
  // The ports are listed on a thread of their own and shown when listed.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ui.COMportsComboBox->itemText(0) == QStringLiteral("/dev/ttyACM0"); }, 30000));
  EXPECT_EQ(ui.COMportsComboBox->count(), 2);
  EXPECT_EQ(ui.COMportsComboBox->currentText(), "/dev/ttyACM0");
  EXPECT_EQ(options_.ComPort(), "/dev/ttyACM0");
  // Outside COM mode the change also starts a new device listing.
  EXPECT_TRUE(QTest::qWaitFor([&] { return devices_->Listings > before; }, 30000));
  CloseAndWait(*form);
}

TEST_F(MainForm, UnwritableSettingsAreReportedAndTheStartGoesOn) {
  // The settings path is a folder: nothing can be written there.
  fs::create_directories(dir_ / kSettingsFileName);
  auto form = MakeForm();
  form->show();
  ASSERT_GE(boxes_.Shown.size(), 1u);
  EXPECT_TRUE(boxes_.Shown[0].second.startsWith("Unable to write to "));
  // The rest of the start ran: captions and the image load.
  EXPECT_FALSE(form->Ui().gbFile->title().isEmpty());
  EXPECT_FALSE(form->Ui().reLog->toPlainText().isEmpty());
  CloseAndWait(*form);
}

TEST_F(MainForm, TheUnwritableSettingsBoxComesOnceTheLibrariesAreBound) {
  // The first scan starts while the box is open: it must find the libraries bound.
  fs::create_directories(dir_ / kSettingsFileName);
  // Runs while the box is open, whose event loop lets the first scan start.
  boxes_.WhileShown = [this] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return devices_->Listings >= 1; }, 30000));
  };
  auto form = MakeForm();
  form->show();
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_GE(devices_->Listings, 1);
  // No listing ran before the libraries were bound, which is why Start reports the settings last.
  EXPECT_EQ(devices_->ListingsUnbound, 0);
  boxes_.WhileShown = nullptr;
  CloseAndWait(*form);
}

TEST_F(MainForm, UnwritableSettingsAreALogLineWhenUnattended) {
  // An unattended station must not wait on a box: the failure is a red line and the start goes
  // on, at start-up and again when the settings are saved at the end.
  for (const char* unattended : {"autowrite", "autoclose"}) {
    SCOPED_TRACE(unattended);
    // A fresh folder each turn, with the settings path again made a folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / kSettingsFileName);
    boxes_.Shown.clear();
    auto form = MakeForm({unattended});
    form->show();
    EXPECT_TRUE(boxes_.Shown.empty());
    EXPECT_TRUE(form->Ui().reLog->toPlainText().contains("Unable to write to "));
    EXPECT_FALSE(form->Ui().reLog->toPlainText().isEmpty());
    CloseAndWait(*form);
    form.reset();
    // The failed save at close raised no box either.
    EXPECT_TRUE(boxes_.Shown.empty());
  }
}

TEST_F(MainForm, SavedGeometryIsFittedToTheDesktopAndTheFileKeptUntilTheSave) {
  // A place larger than any desktop, with a log pane taller than the window.
  WriteSettings("[COMMON]\nLanguage=English\nMainForm=0,0,5000,4000,0,3000,0,0,0,0,0,0\n");
  auto form = MakeForm();
  form->show();
  const QRect area = QGuiApplication::primaryScreen()->availableVirtualGeometry();
  EXPECT_TRUE(area.contains(form->frameGeometry()))
      << form->frameGeometry().width() << "x" << form->frameGeometry().height() << " in "
      << area.width() << "x" << area.height();
  EXPECT_LE(form->Ui().LogHeight(), form->height());
  // The file keeps the unfitted values until the save at close.
  EXPECT_NE(ReadSettings().find("MainForm=0,0,5000,4000,0,3000,"), std::string::npos);
  CloseAndWait(*form);
}

TEST(StartGuard, AnEscapingExceptionIsShownAndGivesMinusOne) {
  struct TCase {
    const char* Name;
    std::function<int()> Run;
    int Result;
    std::optional<QString> Shown;
  };
  // A normal return passes through unchanged. A std exception shows its message and gives -1; any
  // other exception shows an empty text and gives -1.
  const TCase cases[] = {
      {"returns", [] { return 1; }, 1, std::nullopt},
      {"std", []() -> int { throw std::runtime_error("broken"); }, -1, QString("broken")},
      {"other", []() -> int { throw 42; }, -1, QString()},
  };
  for (const TCase& c : cases) {
    std::optional<QString> shown;
    int result = 0;
    EXPECT_NO_THROW(result = RunShowingErrors(c.Run, [&](const QString& text) { shown = text; }))
        << c.Name;
    EXPECT_EQ(result, c.Result) << c.Name;
    EXPECT_EQ(shown, c.Shown) << c.Name;
  }
}

}  // namespace
}  // namespace vlfw
