#pragma once
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/view.h"
#include "win32/device_panels.h"
#include "win32/log_list.h"
#include "win32/ui_metrics.h"
#include "win32/win32_main_thread.h"
#include "window/layout.h"
#include "window/window_core.h"
#include "window/window_view.h"

namespace vlfw {

class TController;
class IDeviceAccess;
struct TOptions;

inline constexpr wchar_t kMainWindowClass[] = L"VlfwLoaderMainForm";
// The log list's control id.
inline constexpr int kLogListId = 300;
// A second start hands a file named on its command line over with WM_COPYDATA of this kind.
inline constexpr ULONG_PTR kCopyDataFile = 0x564C4657;  // "VLFW"

// What start-up hands the window; tests replace the parts that reach the system.
struct TMainWindowEnv {
  std::vector<std::string> Args;                       // the command line without the program name
  std::filesystem::path ExeDir;                        // empty: the running executable's folder
  std::function<bool()> SystemIsRussian;               // null: the system's language
  std::function<std::vector<std::string>()> ComPorts;  // null: the system's serial ports
  // null: the real boxes
  std::function<void(const std::string& title, const std::string& text)> Error;
  std::function<bool(const std::string& title, const std::string& text)> Ask;
};

// MainForm on Windows: the native front end over TController and TWindowCore. It owns the
// controls, placed from the shared layout scaled by the window's DPI, and forwards every action
// to the core; what the window decides is TWindowCore's. Main thread only.
class TMainWindow final : public IView, public IWindowView {
 public:
  TMainWindow(TOptions& options, IDeviceAccess& devices, TMainWindowEnv env = {});
  ~TMainWindow() override;
  TMainWindow(const TMainWindow&) = delete;
  TMainWindow& operator=(const TMainWindow&) = delete;

  HWND Handle() const { return window_; }
  // Shows the window and runs the start (settings, libraries, first scan).
  void Show(int showCommand);
  int32_t ExitCode() const;
  TController& Controller() { return *controller_; }
  TLogList& Log() { return *log_; }
  TDeviceArea& DeviceArea() { return *area_; }
  TUiMetrics& Metrics() { return metrics_; }
  HWND Control(layout::TControl control) const { return controls_[control]; }
  HWND SummaryLine() const { return summary_; }
  // An image file handed over by a second start: logged, then loaded as if chosen.
  void OpenHandedFile(const std::string& path);

  // IView
  void AppendLogLine(TLogKind kind, const std::string& line) override;
  void LogLinesDone() override;
  void SetImageLabels(const std::string& versionText, const std::string& dateText) override;
  void SetRecentFiles(const std::vector<std::string>& files) override;
  std::unique_ptr<IDevicePanel> CreatePanel(size_t position, const std::string& serialText,
                                            const std::string& firmwareText,
                                            const std::string& bootloaderText,
                                            std::function<void()> onUpdateClick) override;
  void SetDevPanelMinHeight(int pixels) override;
  void ShowSummary(const TDeviceSummary& summary) override;
  void PanelsArriving(bool arriving) override;
  void ShowErrorBox(const std::string& text) override;
  void CloseWindow() override;

  // IWindowView
  bool Checked(TBox box) const override;
  void SetChecked(TBox box, bool checked) override;
  void SetFileControlsVisible(bool visible) override;
  void SetComPortEnabled(bool enabled) override;
  void ShowComPorts(const std::vector<std::string>& ports) override;
  void ShowSummaryLine(bool visible, const std::string& text) override;
  void ShowError(const std::string& title, const std::string& text) override;
  bool Ask(const std::string& title, const std::string& text, const std::string& yes,
           const std::string& no) override;
  std::string FileText() const override;
  void SetFileText(const std::string& text) override;
  void SetCaptions(int language) override;
  TDesktopSize VirtualDesktop() const override;
  void ApplyPlace(const TMainFormValues& values) override;
  TWindowPlace Place() const override;
  void WatchDevices() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void ApplyFonts();
  void Layout();
  void OnCommand(int id, int code);
  void OnClose();
  void OpenFileDialog();
  HWND BoxControl(TBox box) const;
  int SplitterTop() const;

  TWin32MainThread mainThread_;
  TUiMetrics metrics_;
  TOptions& options_;
  IDeviceAccess& devices_;
  TMainWindowEnv env_;
  HWND window_ = nullptr;
  HWND controls_[layout::ctCount] = {};
  HWND summary_ = nullptr;
  std::unique_ptr<TDeviceArea> area_;
  std::unique_ptr<TLogList> log_;
  std::unique_ptr<TController> controller_;
  std::unique_ptr<TWindowCore> core_;
  bool summaryVisible_ = false;
  bool fileControlsVisible_ = true;
  bool programClose_ = false;  // the close under way is the program's own
  bool finished_ = false;
  int logHeight_ = 0;      // pixels
  bool dragging_ = false;  // the splitter
  int dragOffset_ = 0;
};

}  // namespace vlfw
