/*
 * Finds a top-level window by its exact title, converted from UTF-8, and posts it the restore
 * message. Returns false when the window is missing or posting fails.
 */
#include <windows.h>

#include "platform/native_events.h"
#include "platform/win32_text.h"

namespace vlfw {

bool AskWindowToRestore(const std::string& windowTitle) {
  HWND window = FindWindowW(nullptr, WideFromUtf8(windowTitle).c_str());
  return window != nullptr && PostMessageW(window, kWmRestoreWindow, 0, 0) != 0;
}

}  // namespace vlfw
