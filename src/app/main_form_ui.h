#pragma once
#include <QStringList>
#include <array>

#include "window/layout.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QWidget;

namespace vlfw {

class TLogPane;

// The controls of MainForm, made and placed from the shared layout table (window/layout.h) at
// 96 dpi. Captions that depend on the language are set by SetCaptions.
class TMainFormUi {
 public:
  explicit TMainFormUi(QWidget* form);
  void SetCaptions(int language);
  // The log pane's height, now or (before the splitter has a size) as soon as it has one.
  void SetLogHeight(int pixels);
  int LogHeight() const;
  // Places the file group's controls for its width and their texts.
  void PlaceControls();
  // OpenDialog1's file types.
  static QStringList OpenDialogFilters();

  QWidget* MainForm;
  QGroupBox* gbFile;
  QPushButton* updateDevices;
  QComboBox* edFWFile;
  QPushButton* btnFwOpen;
  QPushButton* btnFwLoad;
  QLabel* lblFileDate;
  QLabel* lblFirmwDate;
  QLabel* lblFileVersion;
  QLabel* lblFileVer;
  QCheckBox* cbAutoWrite;
  QCheckBox* cbStartApp;
  QCheckBox* cbStartLoader;
  QCheckBox* cbDisableFTDI;
  QCheckBox* cbWritelogToFile;
  QCheckBox* isNeedComPort;
  QComboBox* COMportsComboBox;
  QCheckBox* cbAutoClose;
  QCheckBox* cbExternFirmware;
  QFrame* Panel1;
  QLabel* DevSummary;  // the state of every device at a glance, above the panels
  QScrollArea* ScrollBox1;
  QWidget* DevPanel;
  QSplitter* Splitter1;
  TLogPane* reLog;

 private:
  friend class TFileGroupAnchors;
  friend class TSplitterSizer;
  std::array<QWidget*, layout::ctCount> controls_{};
  int pendingLogHeight_ = -1;
  bool splitterSized_ = false;
};

}  // namespace vlfw
