#pragma once
#include <QPointer>
#include <functional>
#include <string>

#include "control/panel.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QProgressBar;
class QWidget;

namespace vlfw {

// One device's panel in DevPanel: serial number, versions, a status line, the update button and
// a progress bar. It shows what it is told and holds no logic.
class TFWLoaderDevGroup final : public IDevicePanel {
 public:
  // `devPanel` has a QBoxLayout; the panel goes in at `position` among the panels there (0:
  // first), and those from there on move down one.
  TFWLoaderDevGroup(QWidget* devPanel, size_t position, const std::string& serialText,
                    const std::string& firmwareText, const std::string& bootloaderText,
                    std::function<void()> onUpdateClick);
  ~TFWLoaderDevGroup() override;
  TFWLoaderDevGroup(const TFWLoaderDevGroup&) = delete;
  TFWLoaderDevGroup& operator=(const TFWLoaderDevGroup&) = delete;

  void SetStatus(const std::string& text, TLogKind kind) override;
  void SetProgress(int percent) override;
  void SetButtonEnabled(bool enabled) override;

  QPointer<QGroupBox> GroupBox;
  QLabel* SerialCaption = nullptr;
  QLabel* SerialValue = nullptr;
  QLabel* FirmwareCaption = nullptr;
  QLabel* FirmwareValue = nullptr;
  QLabel* BootloaderCaption = nullptr;
  QLabel* BootloaderValue = nullptr;
  QLabel* StatusLabel = nullptr;
  QPushButton* UpdateButton = nullptr;
  QProgressBar* ProgressBar = nullptr;
};

}  // namespace vlfw
