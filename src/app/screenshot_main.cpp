// vlfw_screenshot --lang en|ru --out FILE.png: opens the window on the virtual bench (VLFW_SIM and
// the stand-in libraries from the environment), starts one update and saves a picture of the
// window while it runs. Used by scripts/screenshots.sh; not installed.
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/main_form.h"
#include "device/access.h"
#include "device/options.h"
#include "platform/clock.h"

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
      << "\nMainForm=40,40,784,620,0,209,0,0,0,0,0,0\n";

  vlfw::TOptions options;
  const auto devices = vlfw::MakeDeviceAccess(options, vlfw::SystemClock());
  vlfw::TMainFormEnv env;
  env.ExeDir = home.path().toStdString();
  env.WatchDevices = false;
  vlfw::TMainForm form(options, *devices, env);
  form.show();

  // Start one update as soon as a device can take it; take the picture half-way through it.
  bool started = false;
  int result = 1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* devPanel = form.Ui().DevPanel;
    if (!started) {
      for (QPushButton* button : devPanel->findChildren<QPushButton*>()) {
        if (button->isEnabled()) {
          button->click();
          started = true;
          break;
        }
      }
      return;
    }
    for (QProgressBar* bar : devPanel->findChildren<QProgressBar*>()) {
      if (bar->value() >= 30 && bar->value() <= 80) {
        result = form.grab().save(QString::fromStdString(out)) ? 0 : 1;
        poll.stop();
        form.close();  // the controller stops the update and closes once it has ended
        return;
      }
    }
  });
  poll.start(20);
  QTimer::singleShot(120000, &form, [&] { form.close(); });
  QApplication::exec();
  if (result != 0) std::fprintf(stderr, "vlfw_screenshot: no update to picture\n");
  return result;
}
