#pragma once
#include <QColor>
#include <QPlainTextEdit>

#include "log/log.h"

namespace vlfw {

// The log pane reLog: one paragraph per line, coloured by kind, always scrolled to the newest
// line; the user's selection survives every append. It keeps the newest kMaxLines lines.
class TLogPane final : public QPlainTextEdit {
 public:
  static constexpr int kMaxLines = 100000;

  explicit TLogPane(QWidget* parent = nullptr);
  void AppendLine(TLogKind kind, const QString& line);
  static QColor KindColour(TLogKind kind);
};

}  // namespace vlfw
