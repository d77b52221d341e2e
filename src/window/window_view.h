#pragma once
#include <string>
#include <vector>

#include "control/settings.h"

namespace vlfw {

// The window's check boxes.
enum TBox : int {
  bxAutoWrite,
  bxWriteLogToFile,
  bxStartApp,
  bxDisableFtdi,
  bxNeedComPort,
  bxAutoClose,
  bxExternFirmware,
  bxStartLoader,
  bxCount
};

// Where the window stands: its outer rectangle in screen pixels and the log pane's height.
struct TWindowPlace {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int LogHeight = 0;
};

// A front end as the shared window layer sees it: its controls by what they mean, and its boxes.
// Every call comes on the main thread.
class IWindowView {
 public:
  virtual ~IWindowView() = default;
  virtual bool Checked(TBox box) const = 0;
  // Sets a box as the user's click would: a change reaches TWindowCore::BoxChanged.
  virtual void SetChecked(TBox box, bool checked) = 0;
  // The firmware file box and its two buttons.
  virtual void SetFileControlsVisible(bool visible) = 0;
  virtual void SetComPortEnabled(bool enabled) = 0;
  // Refills the port list; the first port becomes the selection.
  virtual void ShowComPorts(const std::vector<std::string>& ports) = 0;
  // The line above the device panels.
  virtual void ShowSummaryLine(bool visible, const std::string& text) = 0;
  // The standard error box; returns once it was closed.
  virtual void ShowError(const std::string& title, const std::string& text) = 0;
  // A question with two buttons, "no" the default; true for "yes".
  virtual bool Ask(const std::string& title, const std::string& text, const std::string& yes,
                   const std::string& no) = 0;

  // The text of the firmware file box; setting it tells the controller too.
  virtual std::string FileText() const = 0;
  virtual void SetFileText(const std::string& text) = 0;
  // The file box's drop-down list (most recent first); refilling it keeps the box's text. The
  // same call as IView's, so that a front end implementing both writes it once.
  virtual void SetRecentFiles(const std::vector<std::string>& files) = 0;
  // Every caption in this language (0 Russian, 1 English).
  virtual void SetCaptions(int language) = 0;
  // The whole virtual desktop, for the saved place's conditions.
  virtual TDesktopSize VirtualDesktop() const = 0;
  // Applies the saved place (only the values given), fitted into the available desktop.
  virtual void ApplyPlace(const TMainFormValues& values) = 0;
  virtual TWindowPlace Place() const = 0;
  // Starts listening for the system's device changes (reaching TWindowCore::DevicesChanged).
  virtual void WatchDevices() = 0;
  // The program's own close: asks nothing. The same call as IView's.
  virtual void CloseWindow() = 0;
};

}  // namespace vlfw
