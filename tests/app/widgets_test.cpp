#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <memory>
#include <tuple>

#include "app/dev_group.h"
#include "app/fixed_texts.h"
#include "app/log_pane.h"
#include "app/main_form_ui.h"
#include "lang/language.h"

namespace vlfw {
namespace {

// Runs a test in one language and restores the default afterwards.
class LanguageScope {
 public:
  explicit LanguageScope(int language) : saved_(CurrentLanguage.load()) {
    CurrentLanguage = language;
  }
  ~LanguageScope() { CurrentLanguage = saved_; }

 private:
  int saved_;
};

QWidget* MakeDevPanel(QWidget& host, int width) {
  auto* devPanel = new QWidget(&host);
  auto* layout = new QVBoxLayout(devPanel);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(6);
  layout->addStretch(1);
  devPanel->resize(width, 400);
  return devPanel;
}

TEST(DevGroup, BootloaderLabelsFollowTheRightEdgeRule) {
  // In English the value stands at its laid-out place (a wider caption pushes it; see below).
  LanguageScope english(1);
  struct TCase {
    int Width;
    int CaptionLeft;
  };
  for (const TCase c : {TCase{600, 423}, TCase{800, 565}, TCase{400, 423}}) {
    QWidget host;
    QWidget* devPanel = MakeDevPanel(host, c.Width);
    TFWLoaderDevGroup panel(devPanel, 0, "1", "VLT-1.00", "BL-1.00", nullptr);
    EXPECT_EQ(panel.BootloaderCaption->x(), c.CaptionLeft) << c.Width;
    EXPECT_EQ(panel.BootloaderValue->x(), c.CaptionLeft + 146) << c.Width;
  }
}

TEST(DevGroup, LayoutCaptionsAndStartState) {
  LanguageScope english(1);
  QWidget host;
  QWidget* devPanel = MakeDevPanel(host, 800);
  TFWLoaderDevGroup panel(devPanel, 80, "123456", "VLT-2.05", "", nullptr);
  EXPECT_EQ(panel.GroupBox->title(), "Device123456");
  EXPECT_EQ(panel.GroupBox->height(), 90);
  EXPECT_EQ(panel.SerialCaption->text(), "Serial number:");
  EXPECT_EQ(panel.SerialCaption->geometry().topLeft(), QPoint(4, 16));
  EXPECT_EQ(panel.SerialValue->text(), "123456");
  EXPECT_EQ(panel.SerialValue->geometry().topLeft(), QPoint(138, 19));
  EXPECT_EQ(panel.FirmwareCaption->geometry().topLeft(), QPoint(209, 16));
  EXPECT_EQ(panel.FirmwareValue->geometry().topLeft(), QPoint(347, 19));
  EXPECT_TRUE(panel.FirmwareValue->font().bold());
  EXPECT_EQ(panel.BootloaderValue->text(), "");
  EXPECT_EQ(panel.StatusLabel->text(), "Device connected");
  EXPECT_EQ(panel.UpdateButton->text(), "Update firmware");
  EXPECT_FALSE(panel.UpdateButton->isEnabled());
  EXPECT_EQ(panel.UpdateButton->size(), QSize(100, 25));
  EXPECT_EQ(panel.ProgressBar->value(), 0);
  // The button's right edge is the progress bar's; the status line ends before the button.
  const QRect bar = panel.ProgressBar->geometry();
  EXPECT_EQ(panel.UpdateButton->x(), bar.x() + bar.width() - 99);
  EXPECT_EQ(panel.StatusLabel->x(), bar.x());
  EXPECT_EQ(panel.StatusLabel->width(), panel.UpdateButton->x() - 4);
}

TEST(DevGroup, AValueNeverTouchesItsCaption) {
  // The Russian captions are wider than the room laid out for them; the English ones fit.
  for (const int language : {0, 1}) {
    LanguageScope scope(language);
    QWidget host;
    QWidget* devPanel = MakeDevPanel(host, 800);
    TFWLoaderDevGroup panel(devPanel, 0, "1004", "VLT-2.05", "BL-1.00", nullptr);
    const std::tuple<QLabel*, QLabel*, int> pairs[] = {
        {panel.SerialCaption, panel.SerialValue, 138},
        {panel.FirmwareCaption, panel.FirmwareValue, 347},
        {panel.BootloaderCaption, panel.BootloaderValue, panel.BootloaderCaption->x() + 146}};
    for (const auto& [caption, value, laidOut] : pairs) {
      SCOPED_TRACE(caption->text().toStdString());
      const int captionEnd = caption->x() + caption->sizeHint().width();
      EXPECT_GE(value->x(), captionEnd + 4);
      // Only as far as needed: at its place, or just past the caption.
      EXPECT_EQ(value->x(), std::max(laidOut, captionEnd + 6));
    }
  }
}

TEST(DevGroup, WideningMovesOnlyTheRightAnchoredControls) {
  QWidget host;
  QWidget* devPanel = MakeDevPanel(host, 700);
  host.show();
  TFWLoaderDevGroup panel(devPanel, 0, "1", "F", "B", nullptr);
  const int caption = panel.BootloaderCaption->x();
  const int button = panel.UpdateButton->x();
  const int status = panel.StatusLabel->width();
  const int serial = panel.SerialValue->x();
  devPanel->resize(750, 400);
  ASSERT_EQ(panel.GroupBox->width(), 744);
  EXPECT_EQ(panel.BootloaderCaption->x(), caption + 50);
  EXPECT_EQ(panel.UpdateButton->x(), button + 50);
  EXPECT_EQ(panel.StatusLabel->width(), status + 50);
  EXPECT_EQ(panel.SerialValue->x(), serial);
}

TEST(DevGroup, StatusColoursButtonProgressAndClick) {
  QWidget host;
  QWidget* devPanel = MakeDevPanel(host, 700);
  int clicks = 0;
  TFWLoaderDevGroup panel(devPanel, 0, "1", "F", "B", [&] { ++clicks; });
  struct TCase {
    TLogKind Kind;
    QColor Colour;
  };
  const QColor text = QApplication::palette().color(QPalette::WindowText);
  for (const TCase c : {TCase{lkSuccess, QColor("#008000")}, TCase{lkError, QColor("#FF0000")},
                        TCase{static_cast<TLogKind>(7), text}}) {
    panel.SetStatus("status", c.Kind);
    EXPECT_EQ(panel.StatusLabel->palette().color(QPalette::WindowText), c.Colour) << c.Kind;
  }
  EXPECT_EQ(panel.StatusLabel->text(), "status");
  panel.SetProgress(42);
  EXPECT_EQ(panel.ProgressBar->value(), 42);
  panel.SetProgress(250);
  EXPECT_EQ(panel.ProgressBar->value(), 100);
  panel.SetButtonEnabled(true);
  panel.UpdateButton->click();
  EXPECT_EQ(clicks, 1);
}

TEST(DevGroup, PanelsStackByTopAndVanishWhenDestroyed) {
  QWidget host;
  QWidget* devPanel = MakeDevPanel(host, 700);
  auto second = std::make_unique<TFWLoaderDevGroup>(devPanel, 160, "2", "F", "", nullptr);
  auto first = std::make_unique<TFWLoaderDevGroup>(devPanel, 80, "1", "F", "", nullptr);
  auto* layout = devPanel->layout();
  EXPECT_EQ(layout->itemAt(0)->widget(), first->GroupBox.data());
  EXPECT_EQ(layout->itemAt(1)->widget(), second->GroupBox.data());
  first.reset();
  EXPECT_EQ(layout->itemAt(0)->widget(), second->GroupBox.data());
  EXPECT_EQ(devPanel->findChildren<QGroupBox*>().size(), 1);
}

TEST(MainFormUi, CaptionsInBothLanguages) {
  struct TCase {
    int Language;
    const char* Title;
    const char* Group;
    const char* Read;
    const char* AutoWrite;
  };
  const TCase cases[] = {
      {0, "Обновление прошивки Велистром", "Настройки", "Прочитать", "Прошивать автоматически"},
      {1, "Velistrom Firmware Loader", "Configuration", "Read", "Update automatically"}};
  for (const TCase& c : cases) {
    QWidget form;
    TMainFormUi ui(&form);
    ui.SetCaptions(c.Language);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.Title));
    EXPECT_EQ(ui.gbFile->title(), QString::fromUtf8(c.Group));
    EXPECT_EQ(ui.btnFwLoad->text(), QString::fromUtf8(c.Read));
    EXPECT_EQ(ui.cbAutoWrite->text(), QString::fromUtf8(c.AutoWrite));
    // Every catalogue caption, by control.
    const std::pair<QWidget*, int> captions[] = {{ui.lblFileDate, 69},   {ui.lblFileVersion, 70},
                                                 {ui.cbStartApp, 72},    {ui.cbWritelogToFile, 73},
                                                 {ui.cbDisableFTDI, 77}, {ui.isNeedComPort, 79},
                                                 {ui.cbStartLoader, 81}, {ui.updateDevices, 82},
                                                 {ui.cbAutoClose, 83},   {ui.cbExternFirmware, 84}};
    for (const auto& [widget, number] : captions) {
      const QString expected = QString::fromUtf8(GetText(c.Language, number));
      QString actual;
      if (auto* label = qobject_cast<QLabel*>(widget)) actual = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) actual = button->text();
      EXPECT_EQ(actual, expected) << widget->objectName().toStdString();
    }
    EXPECT_EQ(ui.btnFwOpen->toolTip(), QString::fromUtf8("Открыть файл прошивки"));
    // A long caption widens its box up to the next column, never beyond, never below its size.
    EXPECT_GE(ui.cbWritelogToFile->width(), 164);
    EXPECT_LE(ui.cbWritelogToFile->geometry().right() + 1, 468);
    EXPECT_GE(ui.isNeedComPort->width(), 137);
    EXPECT_LE(ui.isNeedComPort->geometry().right() + 1, 610);
  }
}

TEST(MainFormUi, PlacesAndNames) {
  QWidget form;
  TMainFormUi ui(&form);
  struct TCase {
    const char* Name;
    QRect Geometry;
  };
  const TCase cases[] = {
      {"updateDevices", {12, 19, 219, 25}},     {"btnFwOpen", {675, 19, 25, 25}},
      {"btnFwLoad", {706, 19, 63, 25}},         {"cbAutoWrite", {12, 71, 209, 17}},
      {"cbStartApp", {271, 71, 195, 17}},       {"cbStartLoader", {472, 71, 247, 17}},
      {"cbDisableFTDI", {12, 94, 216, 17}},     {"cbWritelogToFile", {271, 94, 164, 17}},
      {"isNeedComPort", {472, 94, 137, 17}},    {"cbAutoClose", {12, 117, 253, 17}},
      {"cbExternFirmware", {271, 117, 195, 17}}};
  form.show();
  for (const TCase& c : cases) {
    auto* widget = form.findChild<QWidget*>(c.Name);
    ASSERT_NE(widget, nullptr) << c.Name;
    EXPECT_EQ(widget->parentWidget(), ui.gbFile) << c.Name;
    EXPECT_EQ(widget->geometry(), c.Geometry) << c.Name;
  }
  EXPECT_EQ(ui.edFWFile->geometry().topLeft(), QPoint(237, 21));
  EXPECT_EQ(ui.edFWFile->width(), 432);
  EXPECT_EQ(ui.COMportsComboBox->geometry().topLeft(), QPoint(614, 92));
  EXPECT_EQ(ui.gbFile->geometry(), QRect(0, 3, 784, 150));
  EXPECT_EQ(ui.reLog->height(), 209);
  EXPECT_EQ(form.size(), QSize(784, 501));
  EXPECT_EQ(form.minimumWidth(), 680);
  EXPECT_EQ(ui.lblFirmwDate->text(), QString::fromUtf8("Неизвестна"));
  EXPECT_EQ(ui.cbAutoWrite->font().pixelSize(), 13);
  EXPECT_EQ(ui.isNeedComPort->font().pixelSize(), 11);
  EXPECT_EQ(ui.lblFileDate->font().pixelSize(), 16);
  for (QCheckBox* box : form.findChildren<QCheckBox*>()) EXPECT_FALSE(box->isChecked());

  // Widening the window stretches the file box and moves the right-hand controls.
  form.resize(884, 501);
  EXPECT_EQ(ui.edFWFile->width(), 532);
  EXPECT_EQ(ui.btnFwLoad->x(), 806);
  EXPECT_EQ(ui.lblFileVer->geometry().right() + 1, 869);
  EXPECT_EQ(ui.reLog->height(), 209);
  EXPECT_EQ(ui.updateDevices->x(), 12);
}

TEST(MainFormUi, OpenDialogFilters) {
  EXPECT_EQ(TMainFormUi::OpenDialogFilters(),
            QStringList({"Encode Raw binary (*.eraw)", "Raw binary (*.raw)", "Any files (*)"}));
}

QColor LineColour(const TLogPane& pane, int line) {
  const QTextBlock block = pane.document()->findBlockByNumber(line);
  return block.begin().fragment().charFormat().foreground().color();
}

TEST(LogPane, LinesAreColouredByKind) {
  TLogPane pane;
  const std::pair<int, QColor> cases[] = {{lkError, QColor("#FF0000")},
                                          {lkSuccess, QColor("#008000")},
                                          {lkNormal, QColor("#000000")},
                                          {7, QColor("#000000")}};
  for (const auto& [kind, colour] : cases) {
    pane.AppendLine(static_cast<TLogKind>(kind), "Device -------\tline " + QString::number(kind));
  }
  ASSERT_EQ(pane.document()->blockCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(LineColour(pane, i), cases[i].second) << i;
  EXPECT_EQ(pane.document()->findBlockByNumber(1).text(), "Device -------\tline 2");
}

TEST(LogPane, SelectionIsKeptAndViewFollowsTheEnd) {
  TLogPane pane;
  pane.resize(300, 100);
  pane.show();
  for (int i = 0; i < 50; ++i) pane.AppendLine(lkNormal, "line " + QString::number(i));
  // Select "line 1" through the end of the document.
  QTextCursor select(pane.document());
  select.setPosition(pane.document()->findBlockByNumber(1).position());
  select.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  pane.setTextCursor(select);
  const QString selected = pane.textCursor().selectedText();

  pane.AppendLine(lkError, "new line");
  EXPECT_EQ(pane.textCursor().selectedText(), selected);
  EXPECT_EQ(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());
  EXPECT_GT(pane.verticalScrollBar()->maximum(), 0);
}

TEST(LogPane, NoSelectionStaysNoSelection) {
  TLogPane pane;
  for (int i = 0; i < 3; ++i) pane.AppendLine(lkNormal, "line " + QString::number(i));
  EXPECT_FALSE(pane.textCursor().hasSelection());
  EXPECT_EQ(pane.textCursor().position(), 0);
}

TEST(LogPane, KeepsTheNewestLinesAndTheSelectionWithThem) {
  TLogPane pane;
  pane.setMaximumBlockCount(3);  // the bound, scaled down
  for (int i = 0; i < 3; ++i) pane.AppendLine(lkNormal, QString::number(i) + "abc");
  QTextCursor select(pane.document());
  select.setPosition(pane.document()->findBlockByNumber(2).position() + 1);
  select.setPosition(pane.document()->findBlockByNumber(2).position() + 3, QTextCursor::KeepAnchor);
  pane.setTextCursor(select);
  for (int i = 3; i < 5; ++i) pane.AppendLine(lkNormal, QString::number(i) + "abc");
  EXPECT_EQ(pane.toPlainText(), "2abc\n3abc\n4abc");
  EXPECT_EQ(pane.textCursor().selectedText(), "ab");
  EXPECT_EQ(TLogPane::kMaxLines, 100000);
  EXPECT_EQ(TLogPane().maximumBlockCount(), 100000);
}

}  // namespace
}  // namespace vlfw
