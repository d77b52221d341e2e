/*
 * Builds the window's controls from the kMainForm layout table and keeps typed pointers to them by
 * control id. Group boxes go on the form; every other control is made inside the file group. Below
 * that group, Panel1 holds the summary label and a vertical splitter: the scrolling device area on
 * top, the log pane below. Two event filters, each parented to the widget it watches, react to
 * resizes: one places the file group's controls again, the other applies a log height stored
 * before the splitter had a size. SetCaptions sets the language's texts and then places the
 * controls again, since new texts change their sizes.
 */
#include "app/main_form_ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/fonts.h"
#include "app/log_pane.h"
#include "app/qt_text.h"
#include "lang/language.h"
#include "window/access_keys.h"
#include "window/place_controls.h"
#include "window/texts.h"

namespace vlfw {

using namespace layout;

// Places the file group's controls again whenever the group's width changes.
class TFileGroupAnchors final : public QObject {
 public:
  // Parented to the group, so Qt deletes the filter together with gbFile.
  explicit TFileGroupAnchors(TMainFormUi& ui) : QObject(ui.gbFile), ui_(ui) {
    ui.gbFile->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only resizes of gbFile trigger placement, which reads the group's new width; returning false
    // lets the group handle the resize as usual.
    if (watched == ui_.gbFile && event->type() == QEvent::Resize) ui_.PlaceControls();
    return false;
  }

 private:
  TMainFormUi& ui_;
};

// Gives the log pane its height once the splitter has one.
class TSplitterSizer final : public QObject {
 public:
  explicit TSplitterSizer(TMainFormUi& ui) : QObject(ui.Splitter1), ui_(ui) {
    ui.Splitter1->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == ui_.Splitter1 && event->type() == QEvent::Resize) {
      // Set on the first resize and never cleared, so from then on SetLogHeight applies its height
      // at once instead of storing it.
      ui_.splitterSized_ = true;
      if (ui_.pendingLogHeight_ >= 0) {
        const int height = ui_.pendingLogHeight_;
        // Cleared before the call, so that SetLogHeight applies the height and LogHeight then
        // reads the pane's real height.
        ui_.pendingLogHeight_ = -1;
        ui_.SetLogHeight(height);
      }
    }
    return false;
  }

 private:
  TMainFormUi& ui_;
};

namespace {

// Combo boxes are made editable, but with NoInsert the typed text is never added as a new item;
// labels flagged RightAligned are right-aligned and centred vertically.
QWidget* MakeControl(const TPlace& place, QWidget* parent) {
  QWidget* control = nullptr;
  switch (place.Kind) {
    case ckGroup:
      control = new QGroupBox(parent);
      break;
    case ckButton:
      control = new QPushButton(parent);
      break;
    case ckCheckBox:
      control = new QCheckBox(parent);
      break;
    case ckCombo: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      control = combo;
      break;
    }
    case ckLabel: {
      auto* label = new QLabel(parent);
      if (place.RightAligned) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      control = label;
      break;
    }
  }
  control->setObjectName(QString::fromLatin1(place.Name));
  // A FontHeight of 0 sets no font, so the control inherits its parent's, which ends at the form's
  // kFormFont.
  if (place.FontHeight != 0) control->setFont(UiFont(place.FontHeight, place.Bold));
  return control;
}

// Check boxes and push buttons both take the QAbstractButton branch; any other kind of widget,
// such as a combo box, is left unchanged.
void SetCaption(QWidget* control, const QString& text) {
  if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  }
}

// Unchecked cast: it relies on the table having made the matching kind of widget for each control
// id.
template <typename T>
T* As(QWidget* control) {
  return static_cast<T*>(control);
}

}  // namespace

TMainFormUi::TMainFormUi(QWidget* form) : MainForm(form) {
  form->setObjectName(QStringLiteral("MainForm"));
  form->setFont(UiFont(kFormFont));
  form->resize(kClientWidth, kClientHeight);
  form->setMinimumWidth(kMinWidth);

  auto* formLayout = new QVBoxLayout(form);
  formLayout->setContentsMargins(0, kGroupTop, 0, 0);
  formLayout->setSpacing(kGroupTop);

  // Every non-group control takes controls_[ctFileGroup] as its parent, so the table must list the
  // file group before them; otherwise the parent is still the array's null entry.
  for (const TPlace& place : kMainForm) {
    controls_[place.Control] =
        MakeControl(place, place.Kind == ckGroup ? form : controls_[ctFileGroup]);
  }
  gbFile = As<QGroupBox>(controls_[ctFileGroup]);
  // The group's height is fixed, so the layout gives all spare height to Panel1, which is added
  // below with stretch 1.
  gbFile->setFixedHeight(kGroupHeight);
  formLayout->addWidget(gbFile);
  updateDevices = As<QPushButton>(controls_[ctUpdateDevices]);
  updateDevices->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
  edFWFile = As<QComboBox>(controls_[ctFileBox]);
  // With no completer, the editable combo does not complete typed text from its own items.
  edFWFile->setCompleter(nullptr);
  btnFwOpen = As<QPushButton>(controls_[ctOpenButton]);
  btnFwOpen->setText(Q(wtext::kOpenButtonCaption));
  btnFwOpen->setToolTip(Q(wtext::kOpenFileHint));
  btnFwLoad = As<QPushButton>(controls_[ctLoadButton]);
  lblFileDate = As<QLabel>(controls_[ctDateCaption]);
  lblFirmwDate = As<QLabel>(controls_[ctDateValue]);
  lblFileVersion = As<QLabel>(controls_[ctVersionCaption]);
  lblFileVer = As<QLabel>(controls_[ctVersionValue]);
  lblFirmwDate->setText(Q(wtext::kNotKnownYet));
  lblFileVer->setText(Q(wtext::kNotKnownYet));
  cbAutoWrite = As<QCheckBox>(controls_[ctAutoWrite]);
  cbStartApp = As<QCheckBox>(controls_[ctStartApp]);
  cbStartLoader = As<QCheckBox>(controls_[ctStartLoader]);
  cbDisableFTDI = As<QCheckBox>(controls_[ctDisableFtdi]);
  cbWritelogToFile = As<QCheckBox>(controls_[ctWriteLog]);
  isNeedComPort = As<QCheckBox>(controls_[ctNeedComPort]);
  COMportsComboBox = As<QComboBox>(controls_[ctComPorts]);
  cbAutoClose = As<QCheckBox>(controls_[ctAutoClose]);
  cbExternFirmware = As<QCheckBox>(controls_[ctExternFirmware]);

  Panel1 = new QFrame(form);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::NoFrame);
  formLayout->addWidget(Panel1, 1);
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(2);

  DevSummary = new QLabel(Panel1);
  DevSummary->setObjectName(QStringLiteral("DevSummary"));
  DevSummary->setFont(UiFont(kSummaryFont, true));
  DevSummary->setContentsMargins(6, 0, 6, 0);
  DevSummary->hide();
  panelLayout->addWidget(DevSummary);

  Splitter1 = new QSplitter(Qt::Vertical, Panel1);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(kSplitter);
  Splitter1->setOpaqueResize(true);
  Splitter1->setChildrenCollapsible(false);
  panelLayout->addWidget(Splitter1);

  ScrollBox1 = new QScrollArea(Splitter1);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setWidgetResizable(true);
  // Made without a parent; setWidget then hands it to the scroll area.
  DevPanel = new QWidget;
  DevPanel->setObjectName(QStringLiteral("DevPanel"));
  DevPanel->setMinimumHeight(panel::kHeight);
  auto* devLayout = new QVBoxLayout(DevPanel);
  devLayout->setContentsMargins(panel::kMargin, panel::kMargin, panel::kMargin, panel::kMargin);
  devLayout->setSpacing(panel::kSpacing);
  // The trailing stretch keeps whatever is added to the layout ahead of it packed at the top.
  devLayout->addStretch(1);
  ScrollBox1->setWidget(DevPanel);

  // Made with the splitter as parent; the addWidget order below puts the device area first (on
  // top) and the log second.
  reLog = new TLogPane(Splitter1);
  Splitter1->addWidget(ScrollBox1);
  Splitter1->addWidget(reLog);
  // When the splitter is resized, the device area takes all of the change and the log pane keeps
  // its height.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);

  new TFileGroupAnchors(*this);
  new TSplitterSizer(*this);
  // No resize has reached the splitter yet, so this only stores kLogHeight as pending until
  // TSplitterSizer sees the first resize.
  SetLogHeight(kLogHeight);
}

void TMainFormUi::SetCaptions(int language) {
  MainForm->setWindowTitle(Q(wtext::kWindowCaption.In(language)));
  for (const TPlace& place : kMainForm) {
    // Entries with a negative Caption are skipped and keep the text they already have.
    if (place.Caption >= 0) {
      SetCaption(controls_[place.Control], Q(Caption(place.Control, language)));
    }
  }
  // New texts change the controls' size hints, so the controls are placed again.
  PlaceControls();
}

void TMainFormUi::PlaceControls() {
  // The callback measures each control by its size hint; the result holds one rectangle per
  // control id, computed for the group's current width at 96 dpi.
  const auto rects = layout::PlaceControls(gbFile->width(), 96, [this](TControl control) {
    const QSize hint = controls_[control]->sizeHint();
    return TExtent{hint.width(), hint.height()};
  });
  // The controls lie in the group, which the form's layout places.
  for (const TPlace& place : kMainForm) {
    if (place.Control == ctFileGroup) continue;
    const TRect& r = rects[place.Control];
    // The rectangles count from the form's top, and the group sits kGroupTop below it (the
    // layout's top margin), so only Top is shifted; Left needs nothing because the layout has no
    // side margins.
    controls_[place.Control]->setGeometry(r.Left, r.Top - kGroupTop, r.Width, r.Height);
  }
}

void TMainFormUi::SetLogHeight(int pixels) {
  if (!splitterSized_) {
    pendingLogHeight_ = pixels;
    return;
  }
  // The handle's width is not part of either pane. For example, a splitter 500 high with a 5-pixel
  // handle and a request of 170 gives sizes {325, 170}; a request larger than the space gives the
  // device area 0.
  const int total = Splitter1->height() - Splitter1->handleWidth();
  Splitter1->setSizes({std::max(0, total - pixels), pixels});
}

int TMainFormUi::LogHeight() const {
  // While a height is still pending, that stored value is returned, not the height the pane has
  // before it is sized.
  return pendingLogHeight_ >= 0 ? pendingLogHeight_ : reLog->height();
}

QStringList TMainFormUi::OpenDialogFilters() {
  QStringList filters;
  for (const TText& filter : wtext::kOpenDialogFilters) filters << Q(filter);
  return filters;
}

}  // namespace vlfw
