/*
 * Holds the window logic that every front end shares, and keeps the view, the controller and the
 * options in step. ReadCommandLine must run first, because Start and LoadSettings read the parsed
 * switches and the missing-image list. Start creates the settings file and loads it into the
 * boxes. Each box set there, or clicked later, comes back through BoxChanged, which copies it into
 * the options the workers read. Device changes arrive on the rig's thread through RigChanged and
 * are posted to the main thread; the port list is then listed on a worker and posted back. Finish
 * clears the device hook before it saves the settings and ends the controller.
 */
#include "window/window_core.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <system_error>
#include <utility>

#include "control/controller.h"
#include "device/access.h"
#include "device/options.h"
#include "lang/language.h"
#include "platform/data_folders.h"
#include "platform/files.h"
#include "window/texts.h"

namespace vlfw {

// Keeps references only, so the view, controller, options and main-thread poster must outlive the
// core. Nothing is read or written until ReadCommandLine or Start.
TWindowCore::TWindowCore(IWindowView& view, TController& controller, TOptions& options,
                         IMainThread& mainThread,
                         std::function<std::vector<std::string>()> listPorts)
    : view_(view),
      controller_(controller),
      options_(options),
      main_(mainThread),
      listPorts_(std::move(listPorts)) {}

TWindowCore::~TWindowCore() = default;

void TWindowCore::ReadCommandLine(const std::vector<std::string>& args) {
  commandLine_ = ParseCommandLine(args);
  // The controller and the options take the switches now, before Start, because Start tests
  // ExternalFirmware and LoadSettings reads the other switches.
  controller_.ExternalFirmware = commandLine_.ExternalFirmware;
  controller_.FileFromCommandLine = commandLine_.FileFromCommandLine;
  controller_.AutoCloseSwitch = commandLine_.AutoCloseSwitch;
  options_.SkipCompatibilityCheck = commandLine_.SkipCompatibilityCheck;
  // The named file goes into the box now, so vlfw::LoadSettings receives it as the current file
  // text rather than only the saved LastFile.
  if (commandLine_.FileFromCommandLine) view_.SetFileText(commandLine_.FirmwareFile);
}

void TWindowCore::Start(const std::filesystem::path& exeDir, bool systemIsRussian,
                        IDeviceAccess& devices, bool watchDevices) {
  // Set first: Started() tests this pointer, and Finish uses it to clear the hook.
  devices_ = &devices;
  const TDataFolders folders = ChooseDataFolders(exeDir);
  // The executable's own folder already exists; any other settings folder is created. A failure
  // here is not checked, because an unwritable file is reported at the end of Start.
  if (folders.Settings != exeDir) {
    std::error_code ec;
    std::filesystem::create_directories(folders.Settings, ec);
  }
  // From here on SaveSettings has a file to write; before this it returns at once.
  settings_.emplace(folders.Settings / kSettingsFileName);
  controller_.SetLogFolder(folders.Logs);

  // The Language key is written at once (the first-run test finds "Language=" alone in the new
  // file). The result is only acted on at the end of Start.
  const bool writable = EnsureLanguageKey(*settings_);
  // Must come before SetCaptions, because it sets the global CurrentLanguage from the file or from
  // the system.
  LoadSettings(systemIsRussian);
  view_.SetCaptions(CurrentLanguage);
  // Set from the box directly: SetChecked only calls BoxChanged on a change, so a box that stayed
  // unticked never ran that handler.
  view_.SetComPortEnabled(view_.Checked(bxNeedComPort));
  FillComPortList();
  controller_.btnFwLoadClick();

  const TDriverState drivers = controller_.BindLibraries();
  // The error box returns once it is closed. The close is posted rather than done now, so it runs
  // from the event loop after Start returns; the no-driver test sees one box and exit code -1.
  if (!drivers.Ftdi && !drivers.Usb) {
    view_.ShowError(std::string(wtext::kProductTitle.Get()), Msg(msConnectAndInstallDriver));
    main_.Post([this] { view_.CloseWindow(); });
  }
  // Without an external image the box is emptied, so a saved LastFile is neither shown nor saved
  // back; the file-controls test expects "LastFile=" to be empty.
  if (!controller_.ExternalFirmware) view_.SetFileText({});
  ShowFileControls();

  if (watchDevices) view_.WatchDevices();
  // A plain function and this pointer, called on the rig's own thread until Finish clears it.
  devices.SetChangeHook(&TWindowCore::RigChanged, this);

  // A settings file that cannot be written is reported, and the start goes on: the loader must
  // still be able to update devices.
  if (!writable) ReportUnwritableSettings(Utf8FromPath(settings_->Path()));
}

void TWindowCore::RigChanged(void* core) {
  // Runs on the rig's thread, so it only posts. The refill and the rescan run later on the main
  // thread.
  auto* self = static_cast<TWindowCore*>(core);
  self->main_.Post([self] { self->DevicesChanged(); });
}

void TWindowCore::DevicesChanged() {
  RefillComPortsInBackground();
  controller_.DeviceChange(true);
}

// Reads all eight boxes as they stand. It gives the defaults handed to vlfw::LoadSettings and the
// values that SaveSettings writes.
TOptionBoxes TWindowCore::BoxesNow() const {
  TOptionBoxes b;
  b.AutoWrite = view_.Checked(bxAutoWrite);
  b.WriteLogToFile = view_.Checked(bxWriteLogToFile);
  b.StartApp = view_.Checked(bxStartApp);
  b.DisableFtdi = view_.Checked(bxDisableFtdi);
  b.NeedComPort = view_.Checked(bxNeedComPort);
  b.AutoClose = view_.Checked(bxAutoClose);
  b.ExternFirmware = view_.Checked(bxExternFirmware);
  b.StartLoader = view_.Checked(bxStartLoader);
  return b;
}

void TWindowCore::LoadSettings(bool systemIsRussian) {
  // The switches go in apart from the boxes, so the saved choice can stay apart from what this run
  // shows (autowrite ticks the box, yet the saved field is unchanged).
  TStartSwitches switches;
  switches.AutoWrite = commandLine_.AutoWriteSwitch;
  switches.DisableFtdi = commandLine_.DisableFtdiSwitch;
  switches.StartApp = commandLine_.StartAppSwitch;
  switches.StartLoader = commandLine_.StartLoaderSwitch;
  const TLoadedSettings loaded = vlfw::LoadSettings(
      *settings_, view_.FileText(), BoxesNow(), switches, view_.VirtualDesktop(), systemIsRussian);

  CurrentLanguage = loaded.Language;
  // The controller and the file box's list get the same recent files.
  controller_.RecentFiles = loaded.Files;
  view_.SetRecentFiles(loaded.Files);
  view_.SetFileText(loaded.FileText);
  view_.ApplyPlace(loaded.MainForm);

  // Setting a box runs its handlers as the user's click would.
  const TOptionBoxes& b = loaded.Boxes;
  view_.SetChecked(bxAutoWrite, b.AutoWrite);
  view_.SetChecked(bxWriteLogToFile, b.WriteLogToFile);
  view_.SetChecked(bxStartApp, b.StartApp);
  view_.SetChecked(bxDisableFtdi, b.DisableFtdi);
  view_.SetChecked(bxNeedComPort, b.NeedComPort);
  view_.SetChecked(bxAutoClose, b.AutoClose);
  view_.SetChecked(bxExternFirmware, b.ExternFirmware);
  view_.SetChecked(bxStartLoader, b.StartLoader);
  // The stored autowrite choice, kept apart from the box that switches or a missing image may
  // change. SaveSettings writes it back.
  savedAutoWrite_ = loaded.SavedAutoWrite;
  // SetChecked reports only a change, so an already ticked external-firmware box is handled here;
  // when it did change, the handler runs a second time.
  if (view_.Checked(bxExternFirmware)) BoxChanged(bxExternFirmware, true);
  // Last, so its unticking wins over both the saved choice and the autowrite switch applied above.
  HoldAutoWriteForMissingImages();
}

void TWindowCore::SaveSettings() {
  if (!settings_) return;
  const TWindowPlace place = view_.Place();
  TSavedSettings s;
  s.Left = place.Left;
  s.Top = place.Top;
  s.Width = place.Width;
  s.Height = place.Height;
  s.LogHeight = place.LogHeight;
  s.Boxes = BoxesNow();
  // The autowrite box does not show the user's choice when the switch ticked it or a missing image
  // held it off. The missing-image test expects the saved 1 to survive such a run.
  s.AutoWriteSwitch = commandLine_.AutoWriteSwitch || autoWriteHeld_;
  s.SavedAutoWrite = savedAutoWrite_;
  s.LastFile = view_.FileText();
  s.Files = controller_.RecentFiles;
  if (!vlfw::SaveSettings(*settings_, s)) ReportUnwritableSettings(Utf8FromPath(settings_->Path()));
}

void TWindowCore::Finish() {
  // The hook goes first, so the rig thread can post no further change once the settings are saved
  // and the controller has ended.
  if (devices_ != nullptr) devices_->SetChangeHook(nullptr, nullptr);
  SaveSettings();
  controller_.FormDestroy();
}

void TWindowCore::BoxChanged(TBox box, bool checked) {
  switch (box) {
    case bxAutoWrite:
      options_.AutoWrite = checked;
      break;
    case bxWriteLogToFile:
      options_.WriteLogToFile = checked;
      break;
    case bxStartApp:
      options_.StartApp = checked;
      break;
    case bxDisableFtdi:
      options_.DisableFtdi = checked;
      break;
    case bxNeedComPort:
      options_.NeedComPort = checked;
      // The port list's enabled state follows the box as well as the option.
      view_.SetComPortEnabled(checked);
      break;
    case bxAutoClose:
      options_.AutoClose = checked;
      break;
    case bxExternFirmware:
      // The controller holds ExternalFirmware, so the file controls are re-decided only after it
      // has taken the click.
      controller_.cbExternFirmwareClick(checked);
      ShowFileControls();
      break;
    case bxStartLoader:
      options_.StartLoader = checked;
      break;
    case bxCount:
      break;
  }
}

void TWindowCore::ShowFileControls() {
  // Example: ticked with no file on the command line shows the controls; ticked with a file named
  // there keeps them hidden.
  view_.SetFileControlsVisible(controller_.ExternalFirmware && !controller_.FileFromCommandLine);
}

void TWindowCore::HoldAutoWriteForMissingImages() {
  // A station told to write a file that is not there must not write the carried image (or the
  // last one) instead.
  if (commandLine_.MissingImages.empty()) return;
  // Set before unticking, so SaveSettings already sees the hold. The SetChecked below reaches
  // BoxChanged and clears options_.AutoWrite.
  autoWriteHeld_ = true;
  view_.SetChecked(bxAutoWrite, false);
  for (const std::string& path : commandLine_.MissingImages) {
    // One red line for each missing path.
    controller_.Log().LogText(lkError, fmt::format(fmt::runtime(wtext::kMissingImageOff), path));
  }
}

void TWindowCore::ReportUnwritableSettings(const std::string& path) {
  const std::string text = fmt::format(fmt::runtime(wtext::kUnableToWrite), path);
  // Treated as unattended when either box is ticked or either switch was given. Both sources are
  // checked, because a missing image may already have unticked the box.
  if (view_.Checked(bxAutoWrite) || view_.Checked(bxAutoClose) || commandLine_.AutoCloseSwitch ||
      commandLine_.AutoWriteSwitch) {
    controller_.Log().LogText(lkError, text);
  } else {
    view_.ShowError(std::string(wtext::kProductTitle.Get()), text);
  }
}

bool TWindowCore::UserMayClose() {
  // Stopped devices must be written again: the user's close while devices are being written asks
  // first. A close already under way does not ask again.
  if (controller_.Closing() || controller_.UpdatesRunning() == 0) return true;
  // Example: with two updates the question begins "Firmware updates running: 2.", as the close
  // test checks.
  const std::string text =
      fmt::format(fmt::runtime(wtext::kStopUpdatesQuestion), controller_.UpdatesRunning());
  return view_.Ask(std::string(wtext::kProductTitle.Get()), text, std::string(wtext::kYes.Get()),
                   std::string(wtext::kNo.Get()));
}

std::string SummaryText(const TDeviceSummary& summary) {
  // Example: Updating 1, Done 2, Failed 2 with gone devices {7002, 7005} gives the counts, then
  // the list joined with ", " (English: "... (disconnected: 7002, 7005)").
  std::string text = fmt::format(fmt::runtime(wtext::kDeviceSummary), summary.Updating,
                                 summary.Done, summary.Failed);
  if (!summary.FailedAndGone.empty()) {
    text +=
        fmt::format(fmt::runtime(wtext::kFailedAndGone), fmt::join(summary.FailedAndGone, ", "));
  }
  return text;
}

bool SummaryVisible(const TDeviceSummary& summary) {
  // Example: no panels and one failed device gone still shows the line; an empty summary hides it.
  return summary.Panels > 0 || !summary.FailedAndGone.empty();
}

void TWindowCore::ShowSummary(const TDeviceSummary& summary) {
  view_.ShowSummaryLine(SummaryVisible(summary), SummaryText(summary));
}

void TWindowCore::FillComPortList() {
  // Lists on the calling thread. Start uses this once, and later changes go through the background
  // refill.
  view_.ShowComPorts(listPorts_());
}

void TWindowCore::RefillComPortsInBackground() {
  // Listing takes tens of milliseconds (udev); a change while a listing runs lists once more
  // after it.
  if (listingPorts_) {
    // Both flags are touched only on the main thread: by this posted method and by ComPortsListed.
    portsChangedMeanwhile_ = true;
    return;
  }
  listingPorts_ = true;
  // Shared, so the vector outlives both callables. It is filled off the main thread and read only
  // in the posted call.
  auto ports = std::make_shared<std::vector<std::string>>();
  // The second callable only posts, so the view and the flags are touched on the main thread
  // alone.
  portLister_.Start([this, ports] { *ports = listPorts_(); },
                    [this, ports] { main_.Post([this, ports] { ComPortsListed(*ports); }); });
}

void TWindowCore::ComPortsListed(const std::vector<std::string>& ports) {
  listingPorts_ = false;
  view_.ShowComPorts(ports);
  // std::exchange clears the flag before relisting, so however many changes came in the meantime,
  // at most one more listing follows.
  if (std::exchange(portsChangedMeanwhile_, false)) RefillComPortsInBackground();
}

}  // namespace vlfw
