#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/panel.h"
#include "log/log.h"

namespace vlfw {

class TUiMetrics;
class TDevicePanel;

// The scrolling area of the device panels (ScrollBox1): panels stacked in their order, a
// vertical scroll bar when they do not fit. Main thread only.
class TDeviceArea {
 public:
  TDeviceArea(HWND parent, TUiMetrics& metrics);
  ~TDeviceArea();
  TDeviceArea(const TDeviceArea&) = delete;
  TDeviceArea& operator=(const TDeviceArea&) = delete;

  HWND Handle() const { return window_; }
  TUiMetrics& Metrics() { return metrics_; }
  void Insert(TDevicePanel* panel, size_t position);
  void Remove(TDevicePanel* panel);
  const std::vector<TDevicePanel*>& Panels() const { return panels_; }
  // The panels' height when fewer would fit (the controller's DevPanel minimum), in pixels.
  void SetMinContentHeight(int pixels);
  // Places every panel for the area's size and scroll position; after a resize or a new DPI.
  void Layout();
  // Several panels are arriving: paint once they are all in.
  void HoldPainting(bool hold);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void ScrollTo(int position);

  HWND window_;
  TUiMetrics& metrics_;
  std::vector<TDevicePanel*> panels_;
  int minContent_ = 0;
  int scroll_ = 0;
  bool held_ = false;
};

// One device's panel: a group titled with the serial number, serial, firmware and bootloader
// captions with their values, the coloured status, the update button and a progress bar. It shows
// what it is told and holds no logic.
class TDevicePanel final : public IDevicePanel {
 public:
  TDevicePanel(TDeviceArea& area, size_t position, const std::string& serialText,
               const std::string& firmwareText, const std::string& bootloaderText,
               std::function<void()> onUpdateClick);
  ~TDevicePanel() override;
  TDevicePanel(const TDevicePanel&) = delete;
  TDevicePanel& operator=(const TDevicePanel&) = delete;

  void SetStatus(const std::string& text, TLogKind kind) override;
  void SetProgress(int percent) override;
  void SetButtonEnabled(bool enabled) override;

  HWND Handle() const { return window_; }
  // Moves the panel to (x, y) of the area, `width` wide, and lays out its controls.
  void Place(int x, int y, int width, int areaWidth);
  void ApplyFonts();

  enum TPart : int {
    ptGroup,
    ptSerialCaption,
    ptSerial,
    ptFirmwareCaption,
    ptFirmware,
    ptBootloaderCaption,
    ptBootloader,
    ptStatus,
    ptButton,
    ptProgress,
    ptCount
  };
  HWND Part(TPart part) const { return parts_[part]; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  TDeviceArea& area_;
  HWND window_;
  HWND parts_[ptCount] = {};
  std::function<void()> onUpdateClick_;
  TLogKind statusKind_ = lkNormal;
  // Where Place last put the panel, and for what width and DPI its controls were laid out.
  struct TPlaced {
    int X, Y, Width, AreaWidth;
    UINT Dpi;
    bool operator==(const TPlaced&) const = default;
  };
  std::optional<TPlaced> placed_;
};

}  // namespace vlfw
