#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/panel.h"
#include "log/log.h"

namespace vlfw {

// The devices at a glance: the panels shown, and how many devices are updating, done and failed.
// A device whose update failed (pulled during it, or later) has no panel once it is gone, but
// stays counted as failed and is named in `FailedAndGone` until the list is refreshed or the
// device is registered again.
struct TDeviceSummary {
  int Panels = 0;
  int Updating = 0;
  int Done = 0;
  int Failed = 0;
  std::vector<int32_t> FailedAndGone;
  bool operator==(const TDeviceSummary&) const = default;
};

// The main window as the controller sees it. The Qt window implements it with widgets, vlfw with
// the terminal, tests with a recorder. Every call comes on the main thread.
class IView {
 public:
  virtual ~IView() = default;

  // Log pane: one finished line (device column + text), coloured by kind.
  virtual void AppendLogLine(TLogKind kind, const std::string& line) = 0;
  // The same line with what it concerns: the device (0: none), and `detail` for a line that only
  // details an update's progress. The window shows them all alike.
  virtual void AppendDeviceLogLine(TLogKind kind, int32_t device, bool detail,
                                   const std::string& line) {
    (void)device;
    (void)detail;
    AppendLogLine(kind, line);
  }
  // The lines appended since the last call are all there is for now: a view that buffers its
  // output shows them.
  virtual void LogLinesDone() {}
  // Labels of the image last loaded.
  virtual void SetImageLabels(const std::string& versionText, const std::string& dateText) = 0;
  // The drop-down list of the firmware file box changed (most recent first).
  virtual void SetRecentFiles(const std::vector<std::string>& files) = 0;
  // Builds and shows a device panel at `position` among the panels (0: first; those from there
  // on move down one); `onUpdateClick` is its update button's handler.
  virtual std::unique_ptr<IDevicePanel> CreatePanel(size_t position, const std::string& serialText,
                                                    const std::string& firmwareText,
                                                    const std::string& bootloaderText,
                                                    std::function<void()> onUpdateClick) = 0;
  virtual void SetDevPanelMinHeight(int pixels) = 0;
  // The summary changed (pushed on every change of a panel or of an update's phase).
  virtual void ShowSummary(const TDeviceSummary& /*summary*/) {}
  // Several panels are about to be created over a few event-loop turns (true), or are all there
  // (false): the panel area may wait and paint them once.
  virtual void PanelsArriving(bool /*arriving*/) {}
  // The standard error box, for an error nothing else reports.
  virtual void ShowErrorBox(const std::string& text) = 0;
  // Closes the window; the controller calls it once no worker runs any more.
  virtual void CloseWindow() = 0;
};

}  // namespace vlfw
