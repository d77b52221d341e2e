// vlfw_screenshot --lang en|ru --out FILE.png: opens the window on the virtual rig (VLFW_SIM and
// the stand-in libraries from the environment), starts every device's update and saves a picture
// of the window once some have ended and some still run. Used by scripts/screenshots.sh; not
// installed.
#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/dev_group.h"
#include "app/main_form.h"
#include "app/message_boxes.h"
#include "control/controller.h"
#include "device/access.h"
#include "device/options.h"
#include "platform/clock.h"

namespace {

// Nobody is there to answer: closing stops the updates still running.
class TUnattendedBoxes final : public vlfw::IMessageBoxes {
 public:
  void Error(QWidget*, const QString& title, const QString& text) override {
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
  }
  bool Ask(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string language = "en";
  std::string out;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--lang") language = argv[i + 1];
    if (key == "--out") out = argv[i + 1];
  }
  if (out.empty() || (language != "en" && language != "ru")) {
    std::fprintf(stderr, "usage: vlfw_screenshot --lang en|ru --out FILE.png\n");
    return 2;
  }

  QApplication app(argc, argv);
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  std::ofstream(QDir(home.path()).filePath("VLFWLoader.ini").toStdString())
      << "[COMMON]\nLanguage=" << (language == "en" ? "English" : "Russian")
      << "\nMainForm=40,40,860,880,0,170,0,0,0,0,0,0\n";

  vlfw::TOptions options;
  const auto devices = vlfw::MakeDeviceAccess(options, vlfw::SystemClock());
  vlfw::TMainFormEnv env;
  env.ExeDir = home.path().toStdString();
  env.WatchDevices = false;
  TUnattendedBoxes boxes;
  env.Boxes = &boxes;
  vlfw::TMainForm form(options, *devices, env);
  form.show();

  // Start each device's update once, as soon as it can take it; take the picture when two have
  // ended well, one has failed and another is half-way through.
  constexpr int kDevices = 5;
  QSet<QPushButton*> clicked;
  int result = 1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* devPanel = form.Ui().DevPanel;
    for (QPushButton* button : devPanel->findChildren<QPushButton*>()) {
      if (button->isEnabled() && !clicked.contains(button)) {
        clicked.insert(button);
        button->click();
      }
    }
    if (clicked.size() < kDevices) return;
    int done = 0;
    int failed = 0;
    bool halfway = false;
    for (const auto& entry : form.Controller().DevList) {
      const vlfw::TUpdatePhase phase = entry->Phase;
      done += phase == vlfw::upDone ? 1 : 0;
      failed += phase == vlfw::upFailed ? 1 : 0;
      const auto* panel =
          static_cast<const vlfw::TFWLoaderDevGroup*>(form.Controller().PanelOf(*entry));
      halfway = halfway || (phase == vlfw::upUpdating && panel != nullptr &&
                            panel->ProgressBar->value() >= 30 && panel->ProgressBar->value() <= 80);
    }
    if (done >= 2 && failed >= 1 && halfway) {
      result = form.grab().save(QString::fromStdString(out)) ? 0 : 1;
      poll.stop();
      form.close();  // the controller stops the updates and closes once they have ended
    }
  });
  poll.start(20);
  QTimer::singleShot(120000, &form, [&] { form.close(); });
  QApplication::exec();
  if (result != 0) std::fprintf(stderr, "vlfw_screenshot: no update to picture\n");
  return result;
}
