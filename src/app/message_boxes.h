#pragma once
#include <QString>

class QWidget;

namespace vlfw {

// The window's message boxes, replaceable so that tests never block on one.
class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // A modal box with the error icon; returns when the user has closed it.
  virtual void Error(QWidget* parent, const QString& title, const QString& text) = 0;
  // A modal question with two buttons, "no" the default; true when the user chose "yes".
  virtual bool Ask(QWidget* parent, const QString& title, const QString& text, const QString& yes,
                   const QString& no) = 0;
};

// The real boxes.
IMessageBoxes& QtMessageBoxes();

}  // namespace vlfw
