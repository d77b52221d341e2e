#include "app/log_pane.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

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
  // A tracked copy of the user's selection; it follows the text when old lines are dropped and
  // stays put when the new line lands right at its end.
  QTextCursor kept = textCursor();
  kept.setKeepPositionOnInsert(true);

  QTextCharFormat format;
  format.setForeground(KindColour(kind));
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  const bool empty = document()->blockCount() == 1 && document()->firstBlock().length() <= 1;
  if (!empty) end.insertBlock();
  end.insertText(line, format);

  const QTextCursor now = textCursor();
  if (now.anchor() != kept.anchor() || now.position() != kept.position()) setTextCursor(kept);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace vlfw
