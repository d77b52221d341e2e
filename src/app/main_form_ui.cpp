#include "app/main_form_ui.h"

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
#include "window/texts.h"

namespace vlfw {

// Moves and stretches the file group's right-anchored controls with the group's width.
class TFileGroupAnchors final : public QObject {
 public:
  explicit TFileGroupAnchors(TMainFormUi& ui) : QObject(ui.gbFile), ui_(ui) {
    ui.gbFile->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == ui_.gbFile && event->type() == QEvent::Resize) {
      const int dx = ui_.gbFile->width() - TMainFormUi::kClientWidth;
      ui_.edFWFile->resize(std::max(0, 432 + dx), ui_.edFWFile->height());
      ui_.btnFwOpen->move(675 + dx, 19);
      ui_.btnFwLoad->move(706 + dx, 19);
      ui_.PlaceRightLabels();
    }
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
      ui_.splitterSized_ = true;
      if (ui_.pendingLogHeight_ >= 0) {
        const int height = ui_.pendingLogHeight_;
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

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, int x, int y, int width,
                        int fontHeight) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  if (fontHeight != 0) box->setFont(UiFont(fontHeight));
  box->setGeometry(x, y, width, 17);
  return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int fontHeight, bool bold) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(UiFont(fontHeight, bold));
  label->move(x, y);
  return label;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, int x, int y, int width) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setGeometry(x, y, width, combo->sizeHint().height());
  return combo;
}

}  // namespace

TMainFormUi::TMainFormUi(QWidget* form) : MainForm(form) {
  form->setObjectName(QStringLiteral("MainForm"));
  form->setFont(UiFont(11));
  form->resize(kClientWidth, kClientHeight);
  form->setMinimumWidth(kMinWidth);

  auto* formLayout = new QVBoxLayout(form);
  formLayout->setContentsMargins(0, 3, 0, 0);
  formLayout->setSpacing(3);

  gbFile = new QGroupBox(form);
  gbFile->setObjectName(QStringLiteral("gbFile"));
  gbFile->setFixedHeight(150);
  formLayout->addWidget(gbFile);

  updateDevices = new QPushButton(gbFile);
  updateDevices->setObjectName(QStringLiteral("updateDevices"));
  updateDevices->setGeometry(12, 19, 219, 25);
  updateDevices->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));

  edFWFile = MakeCombo(gbFile, "edFWFile", 237, 21, 432);
  edFWFile->setCompleter(nullptr);

  btnFwOpen = new QPushButton(Q(wtext::kOpenButtonCaption), gbFile);
  btnFwOpen->setObjectName(QStringLiteral("btnFwOpen"));
  btnFwOpen->setGeometry(675, 19, 25, 25);
  btnFwOpen->setToolTip(Q(wtext::kOpenFileHint));

  btnFwLoad = new QPushButton(gbFile);
  btnFwLoad->setObjectName(QStringLiteral("btnFwLoad"));
  btnFwLoad->setGeometry(706, 19, 63, 25);

  lblFileDate = MakeLabel(gbFile, "lblFileDate", 12, 47, 16, false);
  lblFirmwDate = MakeLabel(gbFile, "lblFirmwDate", 130, 50, 13, true);
  lblFileVersion = MakeLabel(gbFile, "lblFileVersion", 530, 47, 16, false);
  lblFileVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblFileVer = MakeLabel(gbFile, "lblFileVer", 672, 50, 13, true);
  lblFileVer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblFirmwDate->setText(Q(wtext::kNotKnownYet));
  lblFirmwDate->adjustSize();
  lblFileVer->setText(Q(wtext::kNotKnownYet));

  cbAutoWrite = MakeCheckBox(gbFile, "cbAutoWrite", 12, 71, 209, 13);
  cbStartApp = MakeCheckBox(gbFile, "cbStartApp", 271, 71, 195, 13);
  cbStartLoader = MakeCheckBox(gbFile, "cbStartLoader", 472, 71, 247, 13);
  cbDisableFTDI = MakeCheckBox(gbFile, "cbDisableFTDI", 12, 94, 216, 13);
  cbWritelogToFile = MakeCheckBox(gbFile, "cbWritelogToFile", 271, 94, 164, 13);
  isNeedComPort = MakeCheckBox(gbFile, "isNeedComPort", 472, 94, 137, 0);
  COMportsComboBox = MakeCombo(gbFile, "COMportsComboBox", 614, 92, 105);
  cbAutoClose = MakeCheckBox(gbFile, "cbAutoClose", 12, 117, 253, 13);
  cbExternFirmware = MakeCheckBox(gbFile, "cbExternFirmware", 271, 117, 195, 13);

  Panel1 = new QFrame(form);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::NoFrame);
  formLayout->addWidget(Panel1, 1);
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(2);

  DevSummary = new QLabel(Panel1);
  DevSummary->setObjectName(QStringLiteral("DevSummary"));
  DevSummary->setFont(UiFont(13, true));
  DevSummary->setContentsMargins(6, 0, 6, 0);
  DevSummary->hide();
  panelLayout->addWidget(DevSummary);

  Splitter1 = new QSplitter(Qt::Vertical, Panel1);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(3);
  Splitter1->setOpaqueResize(true);
  Splitter1->setChildrenCollapsible(false);
  panelLayout->addWidget(Splitter1);

  ScrollBox1 = new QScrollArea(Splitter1);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setWidgetResizable(true);
  DevPanel = new QWidget;
  DevPanel->setObjectName(QStringLiteral("DevPanel"));
  DevPanel->setMinimumHeight(90);
  auto* devLayout = new QVBoxLayout(DevPanel);
  devLayout->setContentsMargins(3, 3, 3, 3);
  devLayout->setSpacing(6);
  devLayout->addStretch(1);
  ScrollBox1->setWidget(DevPanel);

  reLog = new TLogPane(Splitter1);
  Splitter1->addWidget(ScrollBox1);
  Splitter1->addWidget(reLog);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);

  new TFileGroupAnchors(*this);
  new TSplitterSizer(*this);
  SetLogHeight(kLogHeight);
}

void TMainFormUi::SetCaptions(int language) {
  auto text = [language](int number) { return QString::fromUtf8(GetText(language, number)); };
  MainForm->setWindowTitle(Q(wtext::kWindowCaption.In(language)));
  gbFile->setTitle(text(msCaptionSettings));
  btnFwLoad->setText(text(msButtonRead));
  lblFileDate->setText(text(msCaptionBuildDate));
  lblFileDate->adjustSize();
  // The date moves right only when its caption would reach it.
  lblFirmwDate->move(std::max(130, lblFileDate->x() + lblFileDate->width() + 6), 50);
  lblFileVersion->setText(text(msCaptionImageVersion));
  cbAutoWrite->setText(text(msCheckAutoWrite));
  cbStartApp->setText(text(msCheckStartApp));
  cbWritelogToFile->setText(text(msCheckWriteLog));
  cbDisableFTDI->setText(text(msCheckDisableFtdi));
  isNeedComPort->setText(text(msCheckComPort));
  cbStartLoader->setText(text(msCheckStartLoader));
  updateDevices->setText(text(msButtonRefresh));
  cbAutoClose->setText(text(msCheckAutoClose));
  cbExternFirmware->setText(text(msButtonSelectImage));
  FitCheckBoxes();
  PlaceRightLabels();
}

void TMainFormUi::FitCheckBoxes() {
  // A caption wider than its box (a fallback font is wider than Tahoma) widens the box up to the
  // next control of its row; a box is never narrower than laid out.
  struct TFit {
    QCheckBox* Box;
    int LaidOutWidth;
    int Limit;  // the next control's left edge
  };
  const TFit fits[] = {{cbAutoWrite, 209, 271},      {cbStartApp, 195, 472},
                       {cbStartLoader, 247, 780},    {cbDisableFTDI, 216, 271},
                       {cbWritelogToFile, 164, 472}, {isNeedComPort, 137, 614},
                       {cbAutoClose, 253, 271},      {cbExternFirmware, 195, 472}};
  for (const TFit& f : fits) {
    const int room = f.Limit - 4 - f.Box->x();
    f.Box->resize(std::max(f.LaidOutWidth, std::min(room, f.Box->sizeHint().width())), 17);
  }
}

void TMainFormUi::PlaceRightLabels() {
  // Right-aligned labels keep their right edges (769 and 668 as laid out) as the group widens;
  // the caption yields to a long version text.
  const int dx = gbFile->width() - kClientWidth;
  const int verWidth = lblFileVer->sizeHint().width();
  const int verRight = 769 + dx;
  lblFileVer->setGeometry(verRight - verWidth, 50, verWidth, lblFileVer->sizeHint().height());
  const int captionWidth = lblFileVersion->sizeHint().width();
  const int captionRight = std::min(668 + dx, lblFileVer->x() - 4);
  lblFileVersion->setGeometry(captionRight - captionWidth, 47, captionWidth,
                              lblFileVersion->sizeHint().height());
}

void TMainFormUi::SetLogHeight(int pixels) {
  if (!splitterSized_) {
    pendingLogHeight_ = pixels;
    return;
  }
  const int total = Splitter1->height() - Splitter1->handleWidth();
  Splitter1->setSizes({std::max(0, total - pixels), pixels});
}

int TMainFormUi::LogHeight() const {
  return pendingLogHeight_ >= 0 ? pendingLogHeight_ : reLog->height();
}

QStringList TMainFormUi::OpenDialogFilters() {
  QStringList filters;
  for (const TText& filter : wtext::kOpenDialogFilters) filters << Q(filter);
  return filters;
}

}  // namespace vlfw
