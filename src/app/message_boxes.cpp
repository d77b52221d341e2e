#include "app/message_boxes.h"

#include <QMessageBox>

namespace vlfw {
namespace {

class TQtMessageBoxes final : public IMessageBoxes {
 public:
  void Error(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::critical(parent, title, text);
  }
};

}  // namespace

IMessageBoxes& QtMessageBoxes() {
  static TQtMessageBoxes boxes;
  return boxes;
}

}  // namespace vlfw
