#include "app/log_pane.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <algorithm>

#include "app/fonts.h"

namespace vlfw {

TLogPane::TLogPane(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("reLog"));
  setFont(UiFont(11));
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setMaximumBlockCount(kMaxLines);
  setUndoRedoEnabled(false);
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

void TLogPane::AppendLine(TLogKind kind, const QString& line) {
  // The user's selection as offsets: text is only added at the end, and only the oldest lines
  // go when the pane is full, so the offsets shift by what was dropped at the front.
  const QTextCursor selection = textCursor();
  const int anchor = selection.anchor();
  const int position = selection.position();
  const int before = document()->characterCount();

  QTextCharFormat format;
  format.setForeground(KindColour(kind));
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  const bool empty = document()->blockCount() == 1 && document()->firstBlock().length() <= 1;
  if (!empty) end.insertBlock();
  end.insertText(line, format);

  const int added = static_cast<int>(line.size()) + (empty ? 0 : 1);
  const int dropped = std::max(0, before + added - document()->characterCount());
  QTextCursor kept(document());
  kept.setPosition(std::max(0, anchor - dropped));
  kept.setPosition(std::max(0, position - dropped), QTextCursor::KeepAnchor);
  const QTextCursor now = textCursor();
  if (now.anchor() != kept.anchor() || now.position() != kept.position()) setTextCursor(kept);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace vlfw
