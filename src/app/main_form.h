#pragma once
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form_ui.h"
#include "app/qt_main_thread.h"
#include "control/settings.h"
#include "control/view.h"
#include "window/window_core.h"
#include "window/window_view.h"

namespace vlfw {

class IMessageBoxes;
class TController;
class IDeviceAccess;
class TDeviceMonitor;
struct TOptions;

// What start-up hands the window; tests replace the parts that reach the system.
struct TMainFormEnv {
  std::vector<std::string> Args;                       // the command line without the program name
  std::filesystem::path ExeDir;                        // empty: the running executable's folder
  IMessageBoxes* Boxes = nullptr;                      // null: real message boxes
  std::function<bool()> SystemIsRussian;               // null: the environment's language
  std::function<std::vector<std::string>()> ComPorts;  // null: the system's serial devices
  bool WatchDevices = true;  // udev notifications, or the window's messages on Windows
};

// MainForm: the Qt front end over TController and TWindowCore. It owns the widgets and forwards
// every action to the core; what the window decides (its start, the settings file) is
// TWindowCore's.
//
// Threads: main thread only; the core's port listing reads env_ (unchanged after construction)
// on a thread of its own.
class TMainForm final : public QWidget, public IView, public IWindowView {
 public:
  TMainForm(TOptions& options, IDeviceAccess& devices, TMainFormEnv env = {});
  ~TMainForm() override;

  int32_t ExitCode() const;
  TController& Controller() { return *controller_; }
  TMainFormUi& Ui() { return ui_; }
  // A device-change notification (udev, or the virtual rig): refills the COM port list (listed
  // on a thread of its own, shown once listed) and, outside COM mode, restarts the scan timer.
  void WMDeviceChange();
  // An image file handed over by a second start: logged, then loaded as if chosen in the window.
  void OpenHandedFile(const std::string& path);

  // IView
  void AppendLogLine(TLogKind kind, const std::string& line) override;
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

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ConnectControls();
  void FormShow();
  void FormDestroy();
  void FitToDesktop();
  std::vector<std::string> ListPorts() const;
  QCheckBox* Box(TBox box) const;
  void COMportsComboBoxChange();
  void btnFwOpenClick();
  void SetFileText(const QString& text);
  void ErrorBox(const QString& title, const QString& text);

  TMainFormEnv env_;
  IMessageBoxes& boxes_;
  TMainFormUi ui_;
  TQtMainThread mainThread_;
  TOptions& options_;
  IDeviceAccess& devices_;
  std::unique_ptr<TController> controller_;
  std::unique_ptr<TWindowCore> core_;
  std::unique_ptr<TDeviceMonitor> monitor_;
  bool shown_ = false;
  bool programClose_ = false;  // the close under way is the program's own
  // Frame around the client area when the settings were applied (0 while the window system
  // has not told it); the settings keep outer sizes.
  int frameWidth_ = 0;
  int frameHeight_ = 0;
};

}  // namespace vlfw
