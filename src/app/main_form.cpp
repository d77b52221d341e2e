/*
 * The main Qt window: it passes user actions and system events to TController and TWindowCore and
 * carries out the screen changes they ask for. The constructor builds the controller and then the
 * core, wires every control and reads the command line. The first show starts the core, every
 * close goes through the core's question and the controller's RequestClose, and destruction stops
 * the device monitor before the core finishes. Hooks in env_ (message boxes, port list, language
 * check, program folder) replace the real sources when set.
 */
#include "app/main_form.h"

#include <fmt/format.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <system_error>
#include <utility>

#include "app/dev_group.h"
#include "app/log_pane.h"
#include "app/message_boxes.h"
#include "app/qt_text.h"
#include "app/qt_translations.h"
#include "control/controller.h"
#include "device/access.h"
#include "device/options.h"
#include "lang/language.h"
#include "platform/com_port_list.h"
#include "platform/device_monitor.h"
#include "platform/exe_dir.h"
#include "platform/ui_language.h"
#include "window/texts.h"

namespace vlfw {
// boxes_ uses env_.Boxes when given, else QtMessageBoxes(). The controls are connected before the
// command line is read, so boxes ticked while reading it also reach the core through toggled.
TMainForm::TMainForm(TOptions& options, IDeviceAccess& devices, TMainFormEnv env)
    : env_(std::move(env)),
      boxes_(env_.Boxes != nullptr ? *env_.Boxes : QtMessageBoxes()),
      ui_(this),
      options_(options),
      devices_(devices),
      controller_(std::make_unique<TController>(mainThread_, *this, options, devices)),
      core_(std::make_unique<TWindowCore>(*this, *controller_, options, mainThread_,
                                          [this] { return ListPorts(); })) {
  ConnectControls();
  core_->ReadCommandLine(env_.Args);
}

TMainForm::~TMainForm() {
  FormDestroy();
}

// Read in main after the event loop ends.
int32_t TMainForm::ExitCode() const {
  return controller_->ExitCode;
}

void TMainForm::ConnectControls() {
  // Every change of a box reaches the core, whoever makes it.
  for (int b = 0; b < bxCount; ++b) {
    // The index b runs through every TBox value, and Box maps it to its check box.
    const auto box = static_cast<TBox>(b);
    connect(Box(box), &QCheckBox::toggled, this,
            [this, box](bool on) { core_->BoxChanged(box, on); });
  }

  // Typing in the file box keeps the controller's FirmwareFile current. SetRecentFiles blocks this
  // signal while it refills the list.
  connect(ui_.edFWFile, &QComboBox::editTextChanged, this,
          [this](const QString& text) { controller_->FirmwareFile = text.toStdString(); });
  connect(ui_.COMportsComboBox, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { options_.SetComPort(text.toStdString()); });
  // Only the user's changes of the port reload; refilling the list does not.
  connect(ui_.COMportsComboBox, &QComboBox::textActivated, this,
          [this] { COMportsComboBoxChange(); });
  // Editing the port text reloads on each keystroke, as choosing from the list does. ShowComPorts'
  // clear and addItem change currentText, which updates the saved port, but they fire neither
  // textActivated nor textEdited.
  connect(ui_.COMportsComboBox->lineEdit(), &QLineEdit::textEdited, this,
          [this] { COMportsComboBoxChange(); });

  connect(ui_.updateDevices, &QPushButton::clicked, this,
          [this] { controller_->updateDevicesClick(); });
  connect(ui_.btnFwLoad, &QPushButton::clicked, this, [this] { controller_->btnFwLoadClick(); });
  connect(ui_.btnFwOpen, &QPushButton::clicked, this, [this] { btnFwOpenClick(); });
}

// showEvent comes on every show, for example the showNormal in OpenHandedFile; shown_ limits
// FormShow to the first one.
void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FormShow();
}

// std::exchange reads the flag and clears it in one step. CloseWindow sets it, and close()
// delivers this event synchronously.
void TMainForm::closeEvent(QCloseEvent* event) {
  // The program's own closes (automatic, no driver) ask nothing.
  const bool programClose = std::exchange(programClose_, false);
  if (!programClose && !core_->UserMayClose()) {
    event->ignore();
    return;
  }
  // With workers still running the controller stops them and closes the window when they end.
  if (controller_->RequestClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TMainForm::FormShow() {
  // The env_ hooks win when set; otherwise the system language and the executable's folder are
  // used.
  const bool russian = env_.SystemIsRussian ? env_.SystemIsRussian() : SystemLanguageIsRussian();
  core_->Start(env_.ExeDir.empty() ? ExecutableDir() : env_.ExeDir, russian, devices_,
               env_.WatchDevices);
}

void TMainForm::SetCaptions(int language) {
  FollowLanguageInQt(language);
  ui_.SetCaptions(language);
  ui_.edFWFile->view()->setMinimumWidth(500);
}

// The monitor's notification is posted through mainThread_ rather than handled in the callback, so
// WMDeviceChange runs on the main thread's queue.
void TMainForm::WatchDevices() {
  monitor_ =
      std::make_unique<TDeviceMonitor>([this] { mainThread_.Post([this] { WMDeviceChange(); }); });
}

// Without a primary screen the desktop size is 0 × 0.
TDesktopSize TMainForm::VirtualDesktop() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {0, 0};
  const QRect desktop = screen->virtualGeometry();
  return {desktop.width(), desktop.height()};
}

// The saved width and height include the frame, so the frame's size is measured and subtracted.
// Example: frame geometry 1000 wide and client 990 give frameWidth_ 10, and a saved width of 800
// resizes the client to 790. A missing coordinate keeps the current one, and fitting runs only
// when some value was applied.
void TMainForm::ApplyPlace(const TMainFormValues& m) {
  frameWidth_ = frameGeometry().width() - width();
  frameHeight_ = frameGeometry().height() - height();
  if (m.Left || m.Top) move(m.Left.value_or(x()), m.Top.value_or(y()));
  if (m.Width || m.Height) {
    resize(m.Width ? std::max(0, *m.Width - frameWidth_) : width(),
           m.Height ? std::max(0, *m.Height - frameHeight_) : height());
  }
  if (m.Left || m.Top || m.Width || m.Height) FitToDesktop();
  // The log pane never gets more than the window's height; the file keeps the saved value.
  if (m.LogHeight) ui_.SetLogHeight(std::min(*m.LogHeight, height()));
}

// Returns the outer size, the form that ApplyPlace expects back.
TWindowPlace TMainForm::Place() const {
  return {x(), y(), width() + frameWidth_, height() + frameHeight_, ui_.LogHeight()};
}

void TMainForm::FitToDesktop() {
  // A saved place that no longer fits (another monitor, a smaller resolution, absurd values) is
  // moved and shrunk into the available desktop; the settings file keeps it until the next save.
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableVirtualGeometry();
  // Compares the outer rectangle with the available area. When FitWindow leaves it as it is, the
  // window is not touched.
  const TScreenRect now{x(), y(), width() + frameWidth_, height() + frameHeight_};
  const TScreenRect fitted = FitWindow(now, {area.x(), area.y(), area.width(), area.height()});
  if (fitted == now) return;
  move(fitted.Left, fitted.Top);
  resize(std::max(0, fitted.Width - frameWidth_), std::max(0, fitted.Height - frameHeight_));
}

// The monitor goes first, so it posts no new device changes while the core finishes.
void TMainForm::FormDestroy() {
  monitor_.reset();
  core_->Finish();
}

void TMainForm::WMDeviceChange() {
  core_->DevicesChanged();
}

std::vector<std::string> TMainForm::ListPorts() const {
  return env_.ComPorts ? env_.ComPorts() : ListComPorts();
}

void TMainForm::ShowComPorts(const std::vector<std::string>& ports) {
  ui_.COMportsComboBox->clear();
  for (const std::string& port : ports) ui_.COMportsComboBox->addItem(Q(port));
  // The first port is selected when the list is not empty. Signals are not blocked here, so the
  // chosen port reaches options_.
  if (!ports.empty()) ui_.COMportsComboBox->setCurrentIndex(0);
}

QCheckBox* TMainForm::Box(TBox box) const {
  // The array order must match the TBox values; a box outside 0 to bxCount − 1 would read past the
  // array.
  QCheckBox* const boxes[bxCount] = {ui_.cbAutoWrite,      ui_.cbWritelogToFile, ui_.cbStartApp,
                                     ui_.cbDisableFTDI,    ui_.isNeedComPort,    ui_.cbAutoClose,
                                     ui_.cbExternFirmware, ui_.cbStartLoader};
  return boxes[box];
}

bool TMainForm::Checked(TBox box) const {
  return Box(box)->isChecked();
}

void TMainForm::SetChecked(TBox box, bool checked) {
  Box(box)->setChecked(checked);
}

void TMainForm::SetComPortEnabled(bool enabled) {
  ui_.COMportsComboBox->setEnabled(enabled);
}

void TMainForm::SetFileControlsVisible(bool visible) {
  ui_.edFWFile->setVisible(visible);
  ui_.btnFwLoad->setVisible(visible);
  ui_.btnFwOpen->setVisible(visible);
}

void TMainForm::ShowError(const std::string& title, const std::string& text) {
  ErrorBox(Q(title), Q(text));
}

bool TMainForm::Ask(const std::string& title, const std::string& text, const std::string& yes,
                    const std::string& no) {
  return boxes_.Ask(this, Q(title), Q(text), Q(yes), Q(no));
}

void TMainForm::COMportsComboBoxChange() {
  controller_->btnFwLoadClick();
}

void TMainForm::btnFwOpenClick() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("OpenDialog1"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(TMainFormUi::OpenDialogFilters());
  dialog.selectFile(ui_.edFWFile->currentText());
  // A cancelled dialog or an empty selection leaves the file and the controller as they were.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SetFileText(dialog.selectedFiles().constFirst());
  controller_->btnFwLoadClick();
}

void TMainForm::OpenHandedFile(const std::string& path) {
  controller_->Log().LogText(lkNormal,
                             fmt::format(fmt::runtime(wtext::kFileHandedOver.Get()), path));
  ui_.cbExternFirmware->setChecked(true);  // the core hears it as a user's tick
  SetFileText(Q(path));
  controller_->btnFwLoadClick();
  // Un-minimises the window and brings it to the front, so the handed-over file is seen.
  showNormal();
  raise();
  activateWindow();
}

// FirmwareFile is set here directly as well as through editTextChanged.
void TMainForm::SetFileText(const QString& text) {
  ui_.edFWFile->setEditText(text);
  controller_->FirmwareFile = text.toStdString();
}

void TMainForm::SetFileText(const std::string& text) {
  SetFileText(Q(text));
}

std::string TMainForm::FileText() const {
  return ui_.edFWFile->currentText().toStdString();
}

void TMainForm::ErrorBox(const QString& title, const QString& text) {
  boxes_.Error(this, title, text);
}

void TMainForm::AppendLogLine(TLogKind kind, const std::string& line) {
  ui_.reLog->AppendLine(kind, line);
}

void TMainForm::SetImageLabels(const std::string& versionText, const std::string& dateText) {
  // Every update loads the image again, usually the same one: unchanged labels are not laid out
  // anew once a device.
  const QString version = Q(versionText);
  const QString date = Q(dateText);
  if (ui_.lblFileVer->text() == version && ui_.lblFirmwDate->text() == date) return;
  ui_.lblFileVer->setText(version);
  ui_.lblFirmwDate->setText(date);
  ui_.PlaceControls();
}

void TMainForm::SetRecentFiles(const std::vector<std::string>& files) {
  // Refilling the list must not touch the text of the box.
  const QString text = ui_.edFWFile->currentText();
  // With signals blocked, clearing and adding items do not reach FirmwareFile. clear() also
  // empties the edit text, so index −1 and setEditText put back the text read before.
  const QSignalBlocker block(ui_.edFWFile);
  ui_.edFWFile->clear();
  for (const std::string& file : files) ui_.edFWFile->addItem(Q(file));
  ui_.edFWFile->setCurrentIndex(-1);
  ui_.edFWFile->setEditText(text);
}

std::unique_ptr<IDevicePanel> TMainForm::CreatePanel(size_t position, const std::string& serialText,
                                                     const std::string& firmwareText,
                                                     const std::string& bootloaderText,
                                                     std::function<void()> onUpdateClick) {
  // The panel is a child of DevPanel; the returned unique_ptr carries its ownership to the caller.
  return std::make_unique<TFWLoaderDevGroup>(ui_.DevPanel, position, serialText, firmwareText,
                                             bootloaderText, std::move(onUpdateClick));
}

void TMainForm::ShowSummary(const TDeviceSummary& summary) {
  core_->ShowSummary(summary);
}

void TMainForm::ShowSummaryLine(bool visible, const std::string& text) {
  ui_.DevSummary->setVisible(visible);
  ui_.DevSummary->setText(Q(text));
}

void TMainForm::SetDevPanelMinHeight(int pixels) {
  ui_.DevPanel->setMinimumHeight(pixels);
}

// DevPanel does not repaint while panels are being added and repaints again when called with
// false.
void TMainForm::PanelsArriving(bool arriving) {
  ui_.DevPanel->setUpdatesEnabled(!arriving);
}

void TMainForm::ShowErrorBox(const std::string& text) {
  ErrorBox(Q(wtext::kProductTitle), Q(text));
}

// closeEvent clears the flag itself. It is cleared again here too, so a later close by the user is
// always asked.
void TMainForm::CloseWindow() {
  programClose_ = true;
  close();
  programClose_ = false;
}

}  // namespace vlfw
