#include "app/start_guard.h"

#include <exception>

namespace vlfw {

int RunShowingErrors(const std::function<int()>& run,
                     const std::function<void(const QString& text)>& showError) {
  try {
    return run();
  } catch (const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
  } catch (...) {
    showError(QString());
  }
  return -1;
}

}  // namespace vlfw
