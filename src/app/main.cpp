// vlfwloader: the desktop window. Start-up: self check, single instance, the window, exit code.
#include <fmt/format.h>

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_handover.h"
#include "app/main_form.h"
#include "app/no_display.h"
#include "app/qt_text.h"
#include "app/start_guard.h"
#include "control/command_line.h"
#include "control/window_exit.h"
#include "device/access.h"
#include "device/options.h"
#include "lang/language.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/self_check.h"
#include "platform/stop_signals.h"
#include "platform/ui_language.h"
#include "window/texts.h"

namespace {

using namespace std::chrono_literals;

// A second stop signal while the first one's close waits for the updates: ended as a SIGTERM
// would have ended it.
constexpr int kSignalledAgainExitCode = 128 + 15;

void ShowStandardError(const QString& text) {
  QMessageBox::critical(QApplication::activeWindow(), vlfw::Q(vlfw::wtext::kProductTitle), text);
}

// An exception that escapes an event handler is shown in the standard error box, and the
// program goes on.
class TLoaderApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      ShowStandardError(QString::fromUtf8(e.what()));
    } catch (...) {
      ShowStandardError(QString());
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Help and version need neither a display nor the application object.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fmt::print("{}", vlfw::wtext::kLoaderHelp);
      return 0;
    }
    if (arg == "--version") {
      fmt::print(fmt::runtime(vlfw::wtext::kLoaderVersion), VLFW_VERSION_TEXT);
      return 0;
    }
  }

  if (!vlfw::VerifySelf()) {
    const int language = vlfw::SystemLanguageIsRussian() ? 0 : 1;
    std::fprintf(stderr, "%s\n", vlfw::GetText(language, vlfw::msExecutableCorrupted));
    return vlfw::weDefault;
  }

  const vlfw::TInstanceLockResult lock =
      vlfw::AcquireInstanceLock(vlfw::InstanceLockPaths(), 500ms);
  if (!lock.Lock) {
    // A copy already running ends this one silently; a lock file that cannot be used is said.
    if (lock.Refusal != vlfw::lrHeld) {
      fmt::print(stderr, fmt::runtime(vlfw::wtext::kLockFileUnusable), lock.Path.string());
    }
    // An image named on this start goes to the running window (the desktop entry's %f).
    if (lock.Refusal == vlfw::lrHeld) {
      const vlfw::TCommandLine line =
          vlfw::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
      if (line.FileFromCommandLine) {
        QCoreApplication core(argc, argv);
        vlfw::HandOverFile(vlfw::HandoverSocketPath(lock.Path), line.FirmwareFile);
      }
    }
    return vlfw::weDefault;
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<vlfw::TStartingQt> starting(std::in_place, vlfw::SystemLanguageIsRussian() ? 0 : 1);
  // The application outlives everything that may throw, so that the error box can be shown.
  TLoaderApplication app(argc, argv);
  starting.reset();
  return vlfw::RunShowingErrors(
      [&] {
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vlfwloader")));
        vlfw::TOptions options;
        const auto devices = vlfw::MakeDeviceAccess(options, vlfw::SystemClock());
        int exitCode = vlfw::weDefault;
        {
          vlfw::TMainFormEnv env;
          env.Args = std::move(args);
          vlfw::TMainForm form(options, *devices, std::move(env));
          // SIGTERM, SIGHUP and SIGINT take the close path answered "yes": running updates stop
          // between sectors, their lines are written, then the window closes. A second signal
          // ends the program at once.
          const vlfw::TStopSignals stopSignals([&form](int count) {
            if (count > 1) {
              vlfw::WriteUnbuffered(true, vlfw::wtext::kSignalledAgain);
              std::_Exit(kSignalledAgainExitCode);
            }
            QMetaObject::invokeMethod(
                &form, [&form] { form.CloseWindow(); }, Qt::QueuedConnection);
          });
          const vlfw::TFileHandoverServer handover(
              vlfw::HandoverSocketPath(lock.Path),
              [&form](const std::string& path) { form.OpenHandedFile(path); });
          form.show();
          QApplication::exec();
          exitCode = form.ExitCode();
        }
        return exitCode;
      },
      ShowStandardError);
}
