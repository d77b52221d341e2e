/*
 * Shows the window's log lines in a list view over a ring of fixed capacity. AppendLine only
 * queues a line in pending_ and posts one Flush, either on the next event-loop turn or when the
 * rest of kFlushEveryMs since the last flush has passed. Flush hands the whole batch to
 * TLogModel::Append, which first removes the rows the ring drops and then inserts the new ones.
 * The vertical scroll bar sets follow_: at its maximum the pane jumps to the end after each flush,
 * otherwise it moves up by the dropped rows. Copy joins the selected rows oldest first.
 */
#include "app/log_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/fonts.h"
#include "app/qt_text.h"
#include "window/kind_colour.h"
#include "window/texts.h"

namespace vlfw {

namespace {

// One line a row: the row height of the font, the width of the longest line seen so far (the
// view asks once for every row, uniform rows).
class TLineDelegate final : public QStyledItemDelegate {
 public:
  TLineDelegate(const TLogModel& model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize one = QStyledItemDelegate::sizeHint(option, index);
    // Tabs and the widest characters are paid for with a margin rather than measured per line.
    const int chars = static_cast<int>(std::min<size_t>(model_.Ring().WidestLine(), 4096));
    const int width = option.fontMetrics.averageCharWidth() * (chars + 16);
    return {std::max(one.width(), width), one.height()};
  }

 private:
  const TLogModel& model_;
};

}  // namespace

// ---------------------------------------------------------------- model

TLogModel::TLogModel(int capacity, QObject* parent)
    : QAbstractListModel(parent), ring_(static_cast<size_t>(std::max(1, capacity))) {}

// A flat list: a valid parent index has no child rows.
int TLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ring_.Count());
}

QString TLogModel::Text(int row) const {
  return Q(ring_.Text(static_cast<size_t>(row)));
}

QVariant TLogModel::data(const QModelIndex& index, int role) const {
  // A row outside the ring gives an empty variant. LineColour then converts it to a default
  // QColor.
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= ring_.Count()) {
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
      return Text(index.row());
    case Qt::ForegroundRole:
      return TLogPane::KindColour(ring_.Kind(static_cast<size_t>(index.row())));
    default:
      return {};
  }
}

// The ring's plan says how many oldest rows go, how many rows are added and how many lines it
// skips. The removal is announced and done before the insertion, so the inserted rows are numbered
// after the drop. The caller clears the vector afterwards.
int TLogModel::Append(std::vector<TLine>& lines) {
  if (lines.empty()) return 0;
  const TLogRing::TPlan plan = ring_.Plan(lines.size());
  if (plan.Dropped > 0) {
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(plan.Dropped) - 1);
    ring_.DropOldest(plan.Dropped);
    endRemoveRows();
  }
  // Example: 10 rows left after the drop and 3 lines added give inserted rows 10 to 12.
  const auto count = static_cast<int>(ring_.Count());
  beginInsertRows(QModelIndex(), count, count + static_cast<int>(plan.Adding) - 1);
  ring_.AddNewest(lines, plan.Skip);
  endInsertRows();
  return static_cast<int>(plan.Dropped);
}

// ---------------------------------------------------------------- view

TLogPane::TLogPane(QWidget* parent, int maxLines)
    : QListView(parent), model_(new TLogModel(maxLines, this)) {
  setObjectName(QStringLiteral("reLog"));
  setFont(UiFont(11));
  setModel(model_);
  setItemDelegate(new TLineDelegate(*model_, this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideNone);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A move by the user sets follow_ only when it reaches the bottom, so scrolling up stops
  // following. Flush sets scrolling_ around its own scroll changes so they leave follow_ alone.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!scrolling_) follow_ = value >= verticalScrollBar()->maximum();
  });
}

QColor TLogPane::KindColour(TLogKind kind) {
  return QColor(static_cast<QRgb>(vlfw::KindColour(kind)));
}

void TLogPane::AppendLine(TLogKind kind, std::string line) {
  pending_.push_back({kind, std::move(line)});
  if (flushPosted_) return;
  flushPosted_ = true;
  // Before the first flush sinceFlush_ is invalid and counts as a full interval, so that flush is
  // queued at once. Example: 5 ms after the last flush the timer waits 11 ms. Lines arriving
  // meanwhile only join pending_, because flushPosted_ is set.
  const qint64 since = sinceFlush_.isValid() ? sinceFlush_.elapsed() : kFlushEveryMs;
  if (since >= kFlushEveryMs) {
    QMetaObject::invokeMethod(
        this, [this] { Flush(); }, Qt::QueuedConnection);
  } else {
    QTimer::singleShot(static_cast<int>(kFlushEveryMs - since), this, [this] { Flush(); });
  }
}

void TLogPane::AppendLine(TLogKind kind, const QString& line) {
  AppendLine(kind, line.toStdString());
}

void TLogPane::Flush() {
  // The flag is cleared and the timer restarted even with nothing pending. A queued flush that
  // runs after an earlier direct Flush then finds pending_ empty and returns.
  flushPosted_ = false;
  sinceFlush_.start();
  if (pending_.empty()) return;
  QScrollBar& bar = *verticalScrollBar();
  // Read before the rows change, so the reader's place can be shifted by the dropped count.
  // Example: top 40 with 3 rows dropped gives 37, and it never goes below 0.
  const int top = bar.value();
  scrolling_ = true;
  const int dropped = model_->Append(pending_);
  pending_.clear();
  if (follow_) {
    scrollToBottom();
  } else if (dropped > 0) {
    // The rows above went: the lines being read move up by as many rows.
    bar.setValue(std::max(0, top - dropped));
  }
  scrolling_ = false;
}

// Not const, because it first flushes the waiting lines into the model.
QString TLogPane::toPlainText() {
  Flush();
  QStringList lines;
  lines.reserve(model_->rowCount());
  for (int row = 0; row < model_->rowCount(); ++row) lines.append(model_->Text(row));
  return lines.join('\n');
}

QColor TLogPane::LineColour(int row) const {
  return model_->data(model_->index(row), Qt::ForegroundRole).value<QColor>();
}

QString TLogPane::SelectedText() const {
  std::vector<size_t> rows;
  // Ranges come in selection order, for instance after Ctrl-clicks, so the rows are sorted before
  // joining to put the oldest first.
  for (const QItemSelectionRange& r : selectionModel()->selection()) {
    for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(static_cast<size_t>(row));
  }
  std::sort(rows.begin(), rows.end());
  return Q(model_->Ring().Join(rows));
}

void TLogPane::CopySelection() const {
  const QString text = SelectedText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TLogPane::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

QMenu* TLogPane::MakeContextMenu(QWidget* parent) {
  // Every language value other than 0 shows the English texts.
  const int language = CurrentLanguage == 0 ? 0 : 1;
  auto* menu = new QMenu(parent);
  QAction* copy = menu->addAction(Q(wtext::kLogCopy.In(language)));
  copy->setShortcut(QKeySequence::Copy);
  // Copy is enabled only with a selection, and Select all only when there are rows.
  copy->setEnabled(selectionModel()->hasSelection());
  connect(copy, &QAction::triggered, this, [this] { CopySelection(); });
  QAction* all = menu->addAction(Q(wtext::kLogSelectAll.In(language)));
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(model_->rowCount() > 0);
  connect(all, &QAction::triggered, this, [this] { selectAll(); });
  return menu;
}

void TLogPane::contextMenuEvent(QContextMenuEvent* event) {
  // The menu has no parent; the unique_ptr deletes it when exec returns.
  std::unique_ptr<QMenu> menu(MakeContextMenu(nullptr));
  menu->exec(event->globalPos());
}

}  // namespace vlfw
