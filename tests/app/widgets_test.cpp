/*
 * Tests the loader window's widgets under the shared offscreen application: the per-device group
 * panel, the main form's layout and captions, and the log pane. Tests that depend on language set
 * the global CurrentLanguage, mostly through LanguageScope, which puts the previous value back.
 * The device panel tests build a host with a vertical-layout panel ending in a stretch, and each
 * TFWLoaderDevGroup inserts its group box there by position. The log pane tests use TShownPane,
 * which appends lines, flushes them and turns the event loop so the batch is visible before any
 * assertion.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <tuple>

#include "app/dev_group.h"
#include "app/log_pane.h"
#include "app/main_form_ui.h"
#include "app/qt_text.h"
#include "lang/language.h"
#include "window/access_keys.h"
#include "window/texts.h"

namespace vlfw {
namespace {

// Runs a test in one language and restores the default afterwards.
class LanguageScope {
 public:
  // The language is saved at construction, so the destructor restores it even when a failed ASSERT
  // returns early from the test.
  explicit LanguageScope(int language) : saved_(CurrentLanguage.load()) {
    CurrentLanguage = language;
  }
  ~LanguageScope() { CurrentLanguage = saved_; }

 private:
  int saved_;
};

// The host owns the panel, so the panel and every group inside it are destroyed with the host at
// the end of each test.
QWidget* MakeDevPanel(QWidget& host, int width) {
  auto* devPanel = new QWidget(&host);
  auto* layout = new QVBoxLayout(devPanel);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(6);
  // Before any group is added, the stretch is item 0; groups are inserted ahead of it, which keeps
  // them packed at the top.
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
  // At 400 the caption keeps the same left as at 600, so narrowing below that width does not move
  // it further left; in English the value always sits 146 to the right of its caption.
  for (const TCase c : {TCase{600, 423}, TCase{800, 565}, TCase{400, 423}}) {
    QWidget host;
    QWidget* devPanel = MakeDevPanel(host, c.Width);
    // The arguments are the position in the stack, the serial, the firmware and bootloader texts,
    // and no click handler.
    TFWLoaderDevGroup panel(devPanel, 0, "1", "VLT-1.00", "BL-1.00", nullptr);
    EXPECT_EQ(panel.BootloaderCaption->x(), c.CaptionLeft) << c.Width;
    EXPECT_EQ(panel.BootloaderValue->x(), c.CaptionLeft + 146) << c.Width;
  }
}

TEST(DevGroup, LayoutCaptionsAndStartState) {
  LanguageScope english(1);
  QWidget host;
  QWidget* devPanel = MakeDevPanel(host, 800);
  // An empty bootloader text gives an empty value label, as checked below.
  TFWLoaderDevGroup panel(devPanel, 0, "123456", "VLT-2.05", "", nullptr);
  // The title joins the word and the serial with no space between them.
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
    // The bootloader value's laid-out place is read from its caption, because that caption moves
    // with the panel's width.
    const std::tuple<QLabel*, QLabel*, int> pairs[] = {
        {panel.SerialCaption, panel.SerialValue, 138},
        {panel.FirmwareCaption, panel.FirmwareValue, 347},
        {panel.BootloaderCaption, panel.BootloaderValue, panel.BootloaderCaption->x() + 146}};
    for (const auto& [caption, value, laidOut] : pairs) {
      SCOPED_TRACE(caption->text().toStdString());
      // The caption's sizeHint gives the width its text needs, so a caption whose box is narrower
      // than its text still counts at full length.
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
  // The host is shown so that the resize below is delivered at once instead of being held until
  // the widget first appears.
  host.show();
  TFWLoaderDevGroup panel(devPanel, 0, "1", "F", "B", nullptr);
  const int caption = panel.BootloaderCaption->x();
  const int button = panel.UpdateButton->x();
  const int status = panel.StatusLabel->width();
  const int serial = panel.SerialValue->x();
  devPanel->resize(750, 400);
  // 744 is the 750 panel width less the layout's two 3-pixel margins.
  ASSERT_EQ(panel.GroupBox->width(), 744);
  // Each right-anchored control moves by the 50 pixels the panel grew, the status line widens by
  // the same 50, and the left-anchored serial value stays where it was.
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
  // The third kind is outside the named ones; for it the status falls back to the palette's
  // window-text colour.
  for (const TCase c : {TCase{lkSuccess, QColor("#008000")}, TCase{lkError, QColor("#FF0000")},
                        TCase{static_cast<TLogKind>(7), text}}) {
    panel.SetStatus("status", c.Kind);
    EXPECT_EQ(panel.StatusLabel->palette().color(QPalette::WindowText), c.Colour) << c.Kind;
  }
  EXPECT_EQ(panel.StatusLabel->text(), "status");
  panel.SetProgress(42);
  EXPECT_EQ(panel.ProgressBar->value(), 42);
  // 250 is clamped to 100, the bar's maximum.
  panel.SetProgress(250);
  EXPECT_EQ(panel.ProgressBar->value(), 100);
  // The button starts disabled, and a disabled button ignores click(), so it must be enabled first
  // for the handler to run.
  panel.SetButtonEnabled(true);
  panel.UpdateButton->click();
  EXPECT_EQ(clicks, 1);
}

TEST(DevGroup, PanelsStackByPositionAndVanishWhenDestroyed) {
  QWidget host;
  QWidget* devPanel = MakeDevPanel(host, 700);
  auto first = std::make_unique<TFWLoaderDevGroup>(devPanel, 0, "1", "F", "", nullptr);
  auto third = std::make_unique<TFWLoaderDevGroup>(devPanel, 1, "3", "F", "", nullptr);
  // Made last but also at position 1, this panel goes in ahead of the one already there, giving
  // the order first, second, third.
  auto second = std::make_unique<TFWLoaderDevGroup>(devPanel, 1, "2", "F", "", nullptr);
  auto* layout = devPanel->layout();
  EXPECT_EQ(layout->itemAt(0)->widget(), first->GroupBox.data());
  EXPECT_EQ(layout->itemAt(1)->widget(), second->GroupBox.data());
  EXPECT_EQ(layout->itemAt(2)->widget(), third->GroupBox.data());
  // A panel that takes a removed one's place stands where it stood.
  second.reset();
  // Re-created at position 1 after second was removed, the panel lands between first and third
  // again.
  auto again = std::make_unique<TFWLoaderDevGroup>(devPanel, 1, "2", "F", "", nullptr);
  EXPECT_EQ(layout->itemAt(1)->widget(), again->GroupBox.data());
  EXPECT_EQ(layout->itemAt(2)->widget(), third->GroupBox.data());
  // With first gone, every later panel shifts up one place, so positions are layout indexes, not
  // fixed slots.
  first.reset();
  EXPECT_EQ(layout->itemAt(0)->widget(), again->GroupBox.data());
  // Only two group boxes remain, so destroying a panel deletes its box as well as taking it out of
  // the layout.
  EXPECT_EQ(devPanel->findChildren<QGroupBox*>().size(), 2);
  // The stretch stays last.
  EXPECT_EQ(layout->itemAt(layout->count() - 1)->widget(), nullptr);
}

TEST(MainFormUi, CaptionsInBothLanguages) {
  struct TCase {
    int Language;
    const char* Title;
    const char* Group;
    const char* Read;
    const char* AutoWrite;
    const char* AutoWriteKey;  // its access key
  };
  // The Russian access key is the Cyrillic letter, compared through QKeySequence::mnemonic rather
  // than as raw text.
  const TCase cases[] = {
      {0, "Обновление прошивки Велистром", "Настройки", "&Прочитать", "Прошивать &автоматически",
       "Alt+А"},
      {1, "Velistrom Firmware Loader", "Configuration", "&Read", "Update &automatically", "Alt+A"}};
  for (const TCase& c : cases) {
    QWidget form;
    TMainFormUi ui(&form);
    ui.SetCaptions(c.Language);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.Title));
    EXPECT_EQ(ui.gbFile->title(), QString::fromUtf8(c.Group));
    EXPECT_EQ(ui.btnFwLoad->text(), QString::fromUtf8(c.Read));
    EXPECT_EQ(ui.cbAutoWrite->text(), QString::fromUtf8(c.AutoWrite));
    EXPECT_EQ(QKeySequence::mnemonic(ui.cbAutoWrite->text()),
              QKeySequence(QString::fromUtf8(c.AutoWriteKey)));
    // Every catalogue caption, by control, as shown (without the access key's '&').
    const std::pair<QWidget*, int> captions[] = {{ui.lblFileDate, 69},   {ui.lblFileVersion, 70},
                                                 {ui.cbStartApp, 72},    {ui.cbWritelogToFile, 73},
                                                 {ui.cbDisableFTDI, 77}, {ui.isNeedComPort, 79},
                                                 {ui.cbStartLoader, 81}, {ui.updateDevices, 82},
                                                 {ui.cbAutoClose, 83},   {ui.cbExternFirmware, 84}};
    // The numbers are catalogue indexes passed to GetText; ShownText strips the access key's '&'
    // so the shown caption can be compared with the catalogue text.
    for (const auto& [widget, number] : captions) {
      const QString expected = QString::fromUtf8(GetText(c.Language, number));
      QString actual;
      // Every listed widget is either a label or a button; anything else would leave actual empty
      // and fail the comparison.
      if (auto* label = qobject_cast<QLabel*>(widget)) actual = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) actual = button->text();
      EXPECT_EQ(Q(layout::ShownText(actual.toStdString())), expected)
          << widget->objectName().toStdString();
    }
    // The tooltip is expected in Russian in both language cases.
    EXPECT_EQ(ui.btnFwOpen->toolTip(), QString::fromUtf8("Открыть файл прошивки"));
    // A long caption widens its box up to the next column, never beyond, never below its size.
    EXPECT_GE(ui.cbWritelogToFile->width(), 164);
    // 468 leaves a 4-pixel gap before the next column at 472; likewise 610 leaves 4 pixels before
    // the combo box at 614.
    EXPECT_LE(ui.cbWritelogToFile->geometry().right() + 1, 468);
    EXPECT_GE(ui.isNeedComPort->width(), 137);
    EXPECT_LE(ui.isNeedComPort->geometry().right() + 1, 610);
  }
}

// SetCaptions is not called here, so the geometry and texts are the ones the form is built with,
// such as the Russian "unknown" date.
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
  // The settings box starts 3 pixels down and spans the full 784-pixel width of the form.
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
  // Widening by 100 pixels stretches the file box from 432 to 532 and moves the right-hand
  // controls 100 to the right, from 706 to 806; the log's height is unchanged because only the
  // width changed.
  EXPECT_EQ(ui.edFWFile->width(), 532);
  EXPECT_EQ(ui.btnFwLoad->x(), 806);
  // 869 is 15 pixels short of the new 884 width.
  EXPECT_EQ(ui.lblFileVer->geometry().right() + 1, 869);
  EXPECT_EQ(ui.reLog->height(), 209);
  EXPECT_EQ(ui.updateDevices->x(), 12);
}

TEST(MainFormUi, OpenDialogFilters) {
  EXPECT_EQ(TMainFormUi::OpenDialogFilters(),
            QStringList({"Encode Raw binary (*.eraw)", "Raw binary (*.raw)", "Any files (*)"}));
}

TEST(LogPane, LinesAreColouredByKindAndShownOncePerEventLoopTurn) {
  TLogPane pane;
  const std::pair<int, QColor> cases[] = {{lkError, QColor("#FF0000")},
                                          {lkSuccess, QColor("#008000")},
                                          {lkNormal, QColor("#000000")},
                                          {7, QColor("#000000")}};
  for (const auto& [kind, colour] : cases) {
    pane.AppendLine(static_cast<TLogKind>(kind), "Device -------\tline " + QString::number(kind));
  }
  // The appended lines are queued and only land in the pane when the event loop runs.
  EXPECT_EQ(pane.LineCount(), 0);  // the batch waits for the event loop
  QCoreApplication::processEvents();
  ASSERT_EQ(pane.LineCount(), 4);
  // Both lkNormal and the unknown kind 7 come out black, a fixed colour rather than the palette's
  // text colour that the device panel uses.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pane.LineColour(i), cases[i].second) << i;
  // Index 1 holds the lkSuccess line, so the expected text requires lkSuccess to equal 2; the tab
  // is kept as written.
  EXPECT_EQ(pane.toPlainText().split('\n').at(1), "Device -------\tline 2");
}

// A shown pane holding the lines "0".."count-1".
struct TShownPane {
  // maxLines bounds how many lines the pane keeps, and a smaller value lets a test reach that
  // bound with only a few lines.
  explicit TShownPane(int count, int maxLines = TLogPane::kMaxLines) : Pane(nullptr, maxLines) {
    Pane.resize(300, 100);
    Pane.show();
    Add(0, count);
  }
  void Add(int from, int to) {
    for (int i = from; i < to; ++i) Pane.AppendLine(lkNormal, std::to_string(i));
    // After Flush, processEvents lets the scroll bar take up the new range before the test reads
    // it.
    Pane.Flush();  // without waiting for the next frame
    QCoreApplication::processEvents();
  }
  QScrollBar& Bar() { return *Pane.verticalScrollBar(); }
  TLogPane Pane;
};

TEST(LogPane, FollowsNewLinesOnlyWhileScrolledToTheEnd) {
  TShownPane p(50);
  EXPECT_GT(p.Bar().maximum(), 0);
  // The value equals the maximum, so a freshly filled pane is scrolled to its end.
  EXPECT_EQ(p.Bar().value(), p.Bar().maximum());
  // The reader scrolls up: new lines leave the view where it is.
  p.Bar().setValue(5);
  const int maximum = p.Bar().maximum();
  p.Add(50, 80);
  EXPECT_EQ(p.Bar().value(), 5);
  EXPECT_GT(p.Bar().maximum(), maximum);
  EXPECT_FALSE(p.Pane.FollowsEnd());
  // Back at the end, the pane follows again.
  p.Bar().setValue(p.Bar().maximum());
  p.Add(80, 100);
  EXPECT_EQ(p.Bar().value(), p.Bar().maximum());
  EXPECT_EQ(p.Pane.model()->index(99, 0).data().toString(), "99");
}

TEST(LogPane, KeepsTheNewestLinesWithTheReadersPlaceAndSelection) {
  TShownPane p(10, 10);  // the bound, scaled down
  p.Bar().setValue(3);
  p.Pane.selectionModel()->select(
      QItemSelection(p.Pane.model()->index(5, 0), p.Pane.model()->index(6, 0)),
      QItemSelectionModel::Select);
  // Adding two lines to a full pane of 10 drops lines "0" and "1", so the view moves from 3 to 1
  // to keep "3" at the top, and the selection follows "5" and "6" to their new rows.
  p.Add(10, 12);
  QStringList expected;
  for (int i = 2; i < 12; ++i) expected << QString::number(i);
  EXPECT_EQ(p.Pane.toPlainText(), expected.join('\n'));
  EXPECT_EQ(p.Pane.SelectedText(), "5\n6");
  EXPECT_EQ(p.Bar().value(), 1);  // line "3" stays at the top
  // A batch longer than the bound keeps its newest lines.
  p.Add(12, 40);
  EXPECT_EQ(p.Pane.LineCount(), 10);
  EXPECT_EQ(p.Pane.model()->index(0, 0).data().toString(), "30");
}

TEST(LogPane, CopiesTheSelectedLinesInOrder) {
  TShownPane p(5);
  p.Pane.setFocus();
  const struct {
    std::vector<int> Rows;  // selected in this order
    QString Copied;
  } cases[] = {{{3}, "3"}, {{4, 1}, "1\n4"}, {{0, 1, 2, 3, 4}, "0\n1\n2\n3\n4"}};
  for (const auto& c : cases) {
    p.Pane.clearSelection();
    for (int row : c.Rows) {
      p.Pane.selectionModel()->select(p.Pane.model()->index(row, 0), QItemSelectionModel::Select);
    }
    QApplication::clipboard()->clear();
    // The pane holds focus, so Ctrl+C goes to it.
    QTest::keyClick(&p.Pane, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), c.Copied);
  }
  // Ctrl+A selects every line.
  QTest::keyClick(&p.Pane, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(p.Pane.SelectedText(), "0\n1\n2\n3\n4");
}

TEST(LogPane, ContextMenuCopiesAndSelectsAllInTheWindowsLanguage) {
  TShownPane p(3);
  // The language is read when the menu is built, so each case sets it before calling
  // MakeContextMenu.
  const int saved = CurrentLanguage;
  const struct {
    int Language;
    QString Copy, SelectAll;
  } cases[] = {{0, "Копировать", "Выделить всё"}, {1, "Copy", "Select all"}};
  for (const auto& c : cases) {
    CurrentLanguage = c.Language;
    p.Pane.clearSelection();
    // Built with no parent, the menu is owned by the unique_ptr and freed when it is reset.
    std::unique_ptr<QMenu> menu(p.Pane.MakeContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    QAction* copy = menu->actions()[0];
    QAction* all = menu->actions()[1];
    EXPECT_EQ(copy->text(), c.Copy);
    EXPECT_EQ(all->text(), c.SelectAll);
    EXPECT_FALSE(copy->isEnabled());  // nothing selected yet
    all->trigger();
    // Opened again, with every line selected.
    menu.reset(p.Pane.MakeContextMenu(nullptr));
    copy = menu->actions()[0];
    EXPECT_TRUE(copy->isEnabled());
    QApplication::clipboard()->clear();
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "0\n1\n2");
  }
  CurrentLanguage = saved;
}

}  // namespace
}  // namespace vlfw
