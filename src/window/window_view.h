#pragma once
#include <string>
#include <vector>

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
};

}  // namespace vlfw
