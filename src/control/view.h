#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/panel.h"
#include "log/log.h"

namespace vlfw {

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
  // Builds and shows a device panel; `onUpdateClick` is its update button's handler.
  virtual std::unique_ptr<IDevicePanel> CreatePanel(int top, const std::string& serialText,
                                                    const std::string& firmwareText,
                                                    const std::string& bootloaderText,
                                                    std::function<void()> onUpdateClick) = 0;
  virtual void SetDevPanelMinHeight(int pixels) = 0;
  // Several panels are about to be created over a few event-loop turns (true), or are all there
  // (false): the panel area may wait and paint them once.
  virtual void PanelsArriving(bool /*arriving*/) {}
  // The standard error box, for an error nothing else reports.
  virtual void ShowErrorBox(const std::string& text) = 0;
  // Closes the window; the controller calls it once no worker runs any more.
  virtual void CloseWindow() = 0;
};

}  // namespace vlfw
