/*
 * Shows the real modal message boxes through QMessageBox, as a single instance that lives for the
 * whole program.
 */
#include "app/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace vlfw {
namespace {

class TQtMessageBoxes final : public IMessageBoxes {
 public:
  void Error(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::critical(parent, title, text);
  }
  bool Ask(QWidget* parent, const QString& title, const QString& text, const QString& yes,
           const QString& no) override {
    // The box starts with no buttons; the two custom ones are added with their roles. Both Enter
    // and Escape choose "no", and any outcome other than clicking "yes" returns false.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* yesButton = box.addButton(yes, QMessageBox::YesRole);
    QPushButton* noButton = box.addButton(no, QMessageBox::NoRole);
    box.setDefaultButton(noButton);
    box.setEscapeButton(noButton);
    box.exec();
    return box.clickedButton() == yesButton;
  }
};

}  // namespace

IMessageBoxes& QtMessageBoxes() {
  // A function-local static, made on the first call and returned by every later one.
  static TQtMessageBoxes boxes;
  return boxes;
}

}  // namespace vlfw
