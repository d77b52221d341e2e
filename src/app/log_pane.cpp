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

#include "app/fixed_texts.h"
#include "app/fonts.h"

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
    const int chars = static_cast<int>(std::min<size_t>(model_.WidestLine(), 4096));
    const int width = option.fontMetrics.averageCharWidth() * (chars + 16);
    return {std::max(one.width(), width), one.height()};
  }

 private:
  const TLogModel& model_;
};

}  // namespace

// ---------------------------------------------------------------- model

TLogModel::TLogModel(int capacity, QObject* parent)
    : QAbstractListModel(parent), capacity_(static_cast<size_t>(std::max(1, capacity))) {}

int TLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(count_);
}

QString TLogModel::Text(int row) const {
  return QString::fromUtf8(text_[Slot(static_cast<size_t>(row))]);
}

QVariant TLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= count_) {
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
      return Text(index.row());
    case Qt::ForegroundRole:
      return TLogPane::KindColour(
          static_cast<TLogKind>(kind_[Slot(static_cast<size_t>(index.row()))]));
    default:
      return {};
  }
}

int TLogModel::Append(std::vector<TLine>& lines) {
  if (lines.empty()) return 0;
  // Of a batch longer than the bound only its newest lines are kept.
  const size_t skip = lines.size() > capacity_ ? lines.size() - capacity_ : 0;
  const size_t adding = lines.size() - skip;
  const size_t dropped = count_ + adding > capacity_ ? count_ + adding - capacity_ : 0;
  if (dropped > 0) {
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(dropped) - 1);
    head_ = (head_ + dropped) % capacity_;
    count_ -= dropped;
    endRemoveRows();
  }
  beginInsertRows(QModelIndex(), static_cast<int>(count_), static_cast<int>(count_ + adding) - 1);
  for (size_t i = skip; i < lines.size(); ++i) {
    TLine& line = lines[i];
    widest_ = std::max(widest_, line.Text.size());
    const size_t slot = Slot(count_);
    if (slot == text_.size()) {
      text_.push_back(std::move(line.Text));
      kind_.push_back(static_cast<uint8_t>(NormaliseKind(line.Kind)));
    } else {
      text_[slot] = std::move(line.Text);
      kind_[slot] = static_cast<uint8_t>(NormaliseKind(line.Kind));
    }
    ++count_;
  }
  endInsertRows();
  return static_cast<int>(dropped);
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
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!scrolling_) follow_ = value >= verticalScrollBar()->maximum();
  });
}

QColor TLogPane::KindColour(TLogKind kind) {
  switch (NormaliseKind(kind)) {
    case lkError:
      return QColor(0xFF, 0x00, 0x00);
    case lkSuccess:
      return QColor(0x00, 0x80, 0x00);
    default:
      return QColor(0x00, 0x00, 0x00);
  }
}

void TLogPane::AppendLine(TLogKind kind, std::string line) {
  pending_.push_back({kind, std::move(line)});
  if (flushPosted_) return;
  flushPosted_ = true;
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
  flushPosted_ = false;
  sinceFlush_.start();
  if (pending_.empty()) return;
  QScrollBar& bar = *verticalScrollBar();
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
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& r : selectionModel()->selection()) {
    ranges.emplace_back(r.top(), r.bottom());
  }
  std::sort(ranges.begin(), ranges.end());
  QString text;
  for (const auto& [top, bottom] : ranges) {
    for (int row = top; row <= bottom; ++row) {
      if (!text.isEmpty()) text += '\n';
      text += model_->Text(row);
    }
  }
  return text;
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
  const int language = CurrentLanguage == 0 ? 0 : 1;
  auto* menu = new QMenu(parent);
  QAction* copy = menu->addAction(QString::fromUtf8(kLogCopy[language]));
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(selectionModel()->hasSelection());
  connect(copy, &QAction::triggered, this, [this] { CopySelection(); });
  QAction* all = menu->addAction(QString::fromUtf8(kLogSelectAll[language]));
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(model_->rowCount() > 0);
  connect(all, &QAction::triggered, this, [this] { selectAll(); });
  return menu;
}

void TLogPane::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(MakeContextMenu(nullptr));
  menu->exec(event->globalPos());
}

}  // namespace vlfw
