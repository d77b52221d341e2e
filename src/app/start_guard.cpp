/*
 * Runs the start and the event loop, and turns any exception that escapes them into a shown error
 * with weDefault as the exit code.
 */
#include "app/start_guard.h"

#include <exception>

#include "control/window_exit.h"

namespace vlfw {

int RunShowingErrors(const std::function<int()>& run,
                     const std::function<void(const QString& text)>& showError) {
  try {
    return run();
  } catch (const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
  } catch (...) {
    // An exception that is not a std::exception carries no text, so an empty one is shown.
    showError(QString());
  }
  return weDefault;
}

}  // namespace vlfw
