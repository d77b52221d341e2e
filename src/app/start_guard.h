#pragma once
#include <QString>
#include <functional>

namespace vlfw {

// Runs the window's start and its event loop. An exception that escapes `run` is shown with
// `showError` (its text, empty for one that is no std::exception) and gives -1; nothing leaves.
// The caller keeps its QApplication alive around this call, so that the box can still be built.
int RunShowingErrors(const std::function<int()>& run,
                     const std::function<void(const QString& text)>& showError);

}  // namespace vlfw
