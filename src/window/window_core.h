#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/command_line.h"
#include "control/settings.h"
#include "control/view.h"
#include "platform/main_thread.h"
#include "platform/worker_thread.h"
#include "window/window_view.h"

namespace vlfw {

class TController;
class IDeviceAccess;
struct TOptions;

// What the window decides, as opposed to draws, for every front end: the start-up sequence, the
// settings file and the boxes, the options following the boxes, which file controls show, automatic
// writing held back for a missing image, the unwritable-settings box or red line, the question
// before a close, the summary line, and the COM port list filled off the main thread.
//
// Threads: main thread, except the port listing, which runs `listPorts` on a thread of its own
// and hands the list over by a posted call.
class TWindowCore {
 public:
  TWindowCore(IWindowView& view, TController& controller, TOptions& options,
              IMainThread& mainThread, std::function<std::vector<std::string>()> listPorts);
  ~TWindowCore();
  TWindowCore(const TWindowCore&) = delete;
  TWindowCore& operator=(const TWindowCore&) = delete;

  // The command line as parsed before the window shows.
  void SetCommandLine(const TCommandLine& commandLine) { commandLine_ = commandLine; }
  const TCommandLine& CommandLine() const { return commandLine_; }
  // Before the window shows: the command line (without the program's name), handed to the
  // controller, the options and the file box.
  void ReadCommandLine(const std::vector<std::string>& args);

  // The window's first show: the data folders and settings file, the settings into the boxes,
  // the captions, the port list, the image, the driver libraries (none: the error box, then
  // the program's close), the file controls, the device watch, and last the unwritable-settings
  // report (a box runs an event loop, in which the first scan may start).
  void Start(const std::filesystem::path& exeDir, bool systemIsRussian, IDeviceAccess& devices,
             bool watchDevices);
  bool Started() const { return devices_ != nullptr; }
  // The window's end: the device hook off, the settings saved, the controller's end.
  void Finish();
  // Writes the window's place, the boxes and the files; a failed write is reported.
  void SaveSettings();
  // The system (or the virtual rig) says devices came or went: the port list is refilled off
  // the main thread and, outside COM mode, the scan timer restarts.
  void DevicesChanged();

  // A box changed, by the user or in code: the option the workers read follows, and what hangs
  // on the box (the port list's state, the file controls).
  void BoxChanged(TBox box, bool checked);
  // Shows the file box and its buttons only for an image from a file that the command line did
  // not name.
  void ShowFileControls();
  // A file named on the command line is missing: automatic writing stays off for this run (the
  // saved choice is kept) and each missing file is a red line.
  void HoldAutoWriteForMissingImages();
  bool AutoWriteHeld() const { return autoWriteHeld_; }
  // The settings file at `path` cannot be written: a box, or a red line on a station that runs
  // unattended (it must never wait on a box).
  void ReportUnwritableSettings(const std::string& path);
  // The user (not the program) asks to close: true when the window may go on closing. With
  // updates running the user is asked first.
  bool UserMayClose();
  // The controller's summary, as the line above the panels.
  void ShowSummary(const TDeviceSummary& summary);
  // Fills the port list now (listing on the main thread), or off it.
  void FillComPortList();
  void RefillComPortsInBackground();

 private:
  void ComPortsListed(const std::vector<std::string>& ports);
  void LoadSettings(bool systemIsRussian);
  TOptionBoxes BoxesNow() const;
  // The virtual rig's plug and unplug hook; called on the rig's own thread.
  static void RigChanged(void* core);

  IWindowView& view_;
  TController& controller_;
  TOptions& options_;
  IMainThread& main_;
  std::function<std::vector<std::string>()> listPorts_;
  TCommandLine commandLine_;
  IDeviceAccess* devices_ = nullptr;  // set by Start
  std::optional<TIniFile> settings_;
  bool savedAutoWrite_ = false;
  bool autoWriteHeld_ = false;
  bool listingPorts_ = false;
  bool portsChangedMeanwhile_ = false;
  // Last, so that it is joined before anything it reads goes.
  TWorkerThread portLister_;
};

// The line above the device panels in the current language, and whether it shows.
std::string SummaryText(const TDeviceSummary& summary);
bool SummaryVisible(const TDeviceSummary& summary);

}  // namespace vlfw
