#include "app/dev_group.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "app/fonts.h"
#include "app/log_pane.h"
#include "lang/language.h"
#include "window/layout.h"

namespace vlfw {
namespace {

using namespace layout::panel;

const char* const kPanelProperty = "vlfwDevicePanel";

// Keeps the right-anchored children at their distance from the group box's right edge, and
// stretches the ones anchored on both sides, as the box is resized.
class TRightAnchors final : public QObject {
 public:
  TRightAnchors(QGroupBox* box, std::vector<QWidget*> moving, std::vector<QWidget*> stretching)
      : QObject(box),
        box_(box),
        width_(box->width()),
        moving_(std::move(moving)),
        stretching_(std::move(stretching)) {
    box->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == box_ && event->type() == QEvent::Resize) {
      const int dx = box_->width() - width_;
      width_ = box_->width();
      if (dx != 0) {
        for (QWidget* w : moving_) w->move(w->x() + dx, w->y());
        for (QWidget* w : stretching_) w->resize(std::max(0, w->width() + dx), w->height());
      }
    }
    return false;
  }

 private:
  QGroupBox* box_;
  int width_;
  std::vector<QWidget*> moving_;
  std::vector<QWidget*> stretching_;
};

// The width a label of this text and font takes. Every panel has the same captions and mostly
// the same values, and measuring a label costs a text layout: a scan that brings many devices
// measures each text once.
int LabelWidth(QLabel* label) {
  static QHash<QString, int> widths;
  const QString key = QString::number(label->logicalDpiY()) + QChar('\n') + label->font().key() +
                      QChar('\n') + label->text();
  if (auto known = widths.constFind(key); known != widths.constEnd()) return *known;
  label->adjustSize();
  if (widths.size() > 1000) widths.clear();  // texts from devices must not grow it without end
  widths.insert(key, label->width());
  return label->width();
}

QLabel* MakeLabel(QGroupBox* box, const std::string& text, int left, int top, int height,
                  const QFont& font) {
  auto* label = new QLabel(QString::fromStdString(text), box);
  label->setFont(font);
  label->setGeometry(left, top, LabelWidth(label), height);
  return label;
}

// A value label keeps its laid-out left edge unless its caption would reach it; then it moves
// right just enough to leave a gap.
QLabel* MakeValue(QGroupBox* box, const std::string& text, const QLabel* caption, int left, int top,
                  int height, const QFont& font) {
  return MakeLabel(box, text, std::max(left, caption->x() + caption->width() + kValueGap), top,
                   height, font);
}

}  // namespace

TFWLoaderDevGroup::TFWLoaderDevGroup(QWidget* devPanel, size_t position,
                                     const std::string& serialText, const std::string& firmwareText,
                                     const std::string& bootloaderText,
                                     std::function<void()> onUpdateClick) {
  auto* box = new QGroupBox(QString::fromStdString(Msg(msPanelDevice) + serialText));
  GroupBox = box;
  box->setProperty(kPanelProperty, true);
  const int x = BootloaderLeft(devPanel->width());
  const int boxWidth = std::max(0, devPanel->width() - 2 * kMargin);
  box->setFixedHeight(kHeight);
  box->setGeometry(kMargin, kMargin + static_cast<int>(position) * (kHeight + kSpacing), boxWidth,
                   kHeight);

  // Progress bar aligned to the bottom of the frame, with margins of 3.
  ProgressBar = new QProgressBar(box);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  const int pbLeft = kFrameInset + kMargin;
  const int pbWidth = boxWidth - 2 * (kFrameInset + kMargin);
  ProgressBar->setGeometry(pbLeft, kHeight - kFrameInset - kMargin - kProgressHeight, pbWidth,
                           kProgressHeight);

  const QFont caption = UiFont(kCaptionFont);
  const QFont value = UiFont(kValueFont, true);
  auto pair = [&](QLabel*& captionLabel, QLabel*& valueLabel, TMessage message,
                  const std::string& text, int captionLeft, int valueLeft) {
    captionLabel = MakeLabel(box, Msg(message), captionLeft, kCaptionTop, kCaptionHeight, caption);
    valueLabel = MakeValue(box, text, captionLabel, valueLeft, kValueTop, kValueHeight, value);
  };
  pair(SerialCaption, SerialValue, msPanelSerial, serialText, kSerialCaption, kSerialValue);
  pair(FirmwareCaption, FirmwareValue, msPanelFirmwareVersion, firmwareText, kFirmwareCaption,
       kFirmwareValue);
  pair(BootloaderCaption, BootloaderValue, msPanelBootloaderVersion, bootloaderText, x,
       x + kBootloaderValueOffset);

  UpdateButton = new QPushButton(QString::fromStdString(Msg(msButtonUpdate)), box);
  UpdateButton->setGeometry(pbLeft + pbWidth - (kButtonWidth - 1), kButtonTop, kButtonWidth,
                            kButtonHeight);
  UpdateButton->setEnabled(false);

  StatusLabel = new QLabel(QString::fromStdString(Msg(msDeviceConnected)), box);
  StatusLabel->setFont(UiFont(kStatusFont, true));
  StatusLabel->setAlignment(Qt::AlignCenter);
  StatusLabel->setGeometry(pbLeft, kStatusTop, std::max(0, UpdateButton->x() - 4), kStatusHeight);

  new TRightAnchors(box, {BootloaderCaption, BootloaderValue, UpdateButton},
                    {StatusLabel, ProgressBar});
  if (onUpdateClick) QObject::connect(UpdateButton, &QPushButton::clicked, box, onUpdateClick);

  // Panels stack downwards in their order; the layout's other items (the stretch) stay after.
  if (auto* layout = qobject_cast<QBoxLayout*>(devPanel->layout())) {
    int index = 0;
    size_t panels = 0;
    for (int i = 0; i < layout->count() && panels < position; ++i) {
      const QWidget* w = layout->itemAt(i)->widget();
      if (w != nullptr && w->property(kPanelProperty).isValid()) {
        ++panels;
        index = i + 1;
      }
    }
    layout->insertWidget(index, box);
  } else {
    box->setParent(devPanel);
  }
  box->show();
}

TFWLoaderDevGroup::~TFWLoaderDevGroup() {
  delete GroupBox.data();
}

void TFWLoaderDevGroup::SetStatus(const std::string& text, TLogKind kind) {
  StatusLabel->setText(QString::fromStdString(text));
  QPalette palette = StatusLabel->palette();
  const TLogKind k = NormaliseKind(kind);
  palette.setColor(QPalette::WindowText, k == lkNormal
                                             ? QApplication::palette().color(QPalette::WindowText)
                                             : TLogPane::KindColour(k));
  StatusLabel->setPalette(palette);
}

void TFWLoaderDevGroup::SetProgress(int percent) {
  const int value = std::clamp(percent, 0, 100);
  if (value == ProgressBar->value()) return;
  // QProgressBar repaints at once when its value changes, which paints everything pending in the
  // window there and then, once a panel; the bar is only marked and painted with the next frame.
  ProgressBar->setUpdatesEnabled(false);
  ProgressBar->setValue(value);
  ProgressBar->setUpdatesEnabled(true);
}

void TFWLoaderDevGroup::SetButtonEnabled(bool enabled) {
  // A disabled button hands its focus to the next control, and the scroll area scrolls that one
  // into view: the panel just clicked would move away from under the pointer. The focus is let
  // go instead (a group box would pass it on to its first child, the button again).
  if (!enabled && UpdateButton->window()->focusWidget() == UpdateButton) UpdateButton->clearFocus();
  UpdateButton->setEnabled(enabled);
}

}  // namespace vlfw
