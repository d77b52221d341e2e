#pragma once
// The Qt window's message boxes, recorded instead of shown: a test or a benchmark never blocks on
// one, and can tell which came. Only for targets that link the Qt window.
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "app/message_boxes.h"

namespace vlfw::test {

class TRecordedBoxes final : public IMessageBoxes {
 public:
  void Error(QWidget*, const QString& title, const QString& text) override {
    Shown.push_back({title, text});
    if (WhileShown) WhileShown();  // as a modal box runs the event loop
  }
  bool Ask(QWidget*, const QString& title, const QString& text, const QString& yes,
           const QString& no) override {
    Shown.push_back({title, text});
    Questions.push_back(text);
    Buttons = {yes, no};
    return Answer;
  }

  std::vector<std::pair<QString, QString>> Shown;  // title and text of every box, in order
  QStringList Questions;                           // the questions' texts
  std::pair<QString, QString> Buttons;             // the last question's "yes" and "no"
  bool Answer = false;                             // what every question is answered
  std::function<void()> WhileShown;                // runs inside each error box
};

}  // namespace vlfw::test
