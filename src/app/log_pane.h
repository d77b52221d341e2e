#pragma once
#include <QAbstractListModel>
#include <QColor>
#include <QElapsedTimer>
#include <QListView>
#include <QMenu>
#include <cstdint>
#include <string>
#include <vector>

#include "log/log.h"
#include "window/log_ring.h"

namespace vlfw {

// The log pane's lines as a list model over the shared ring (rows oldest first).
class TLogModel final : public QAbstractListModel {
 public:
  using TLine = TLogLine;

  TLogModel(int capacity, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Adds the lines at the end as one insertion; returns how many of the oldest rows went.
  int Append(std::vector<TLine>& lines);
  QString Text(int row) const;
  int Capacity() const { return static_cast<int>(ring_.Capacity()); }
  const TLogRing& Ring() const { return ring_; }

 private:
  TLogRing ring_;
};

// The log pane reLog: one row per line, coloured by kind, the device column first. Lines arrive
// one by one and are shown in one batch on the next event-loop turn, at most once a frame. The pane
// follows new lines while it is scrolled to the end; a reader who scrolled up stays on the lines
// being read. Rows can be selected and copied (Ctrl+C, the context menu). It keeps the newest
// kMaxLines lines.
class TLogPane final : public QListView {
 public:
  static constexpr int kMaxLines = static_cast<int>(TLogRing::kMaxLines);
  // Lines come in at most once a frame: the view lays out all its rows on every insertion.
  static constexpr int kFlushEveryMs = 16;

  explicit TLogPane(QWidget* parent = nullptr, int maxLines = kMaxLines);
  void AppendLine(TLogKind kind, std::string line);
  void AppendLine(TLogKind kind, const QString& line);
  // Shows the lines waiting for the next event-loop turn now.
  void Flush();
  // Every line shown, oldest first, one a line (lines still waiting are shown first).
  QString toPlainText();
  int LineCount() const { return model_->rowCount(); }
  QColor LineColour(int row) const;
  // The selected lines, oldest first, one a line.
  QString SelectedText() const;
  void CopySelection() const;
  // The context menu: "Copy" (the selected lines) and "Select all", in the window's language.
  QMenu* MakeContextMenu(QWidget* parent);
  bool FollowsEnd() const { return follow_; }
  static QColor KindColour(TLogKind kind);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TLogModel* model_;
  std::vector<TLogModel::TLine> pending_;
  bool flushPosted_ = false;
  QElapsedTimer sinceFlush_;
  bool follow_ = true;
  bool scrolling_ = false;  // our own scroll-bar moves do not change follow_
};

}  // namespace vlfw
