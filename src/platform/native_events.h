#pragma once
#include <cstdint>
#include <string>

namespace vlfw {

// The window's Windows messages, read without Qt: a native event filter hands each message's
// number and first parameter here and acts on the answer.
inline constexpr uint32_t kWmDeviceChange = 0x0219;   // WM_DEVICECHANGE
inline constexpr uint32_t kDbtDevNodesChanged = 7;    // DBT_DEVNODES_CHANGED
inline constexpr uint32_t kWmRestoreWindow = 0x0401;  // WM_USER + 1: restore the window

enum class TNativeEvent {
  kNone,             // not the window's business
  kDeviceChange,     // refill the COM port list only
  kDevNodesChanged,  // refill the COM port list and, outside COM mode, restart DevTimer
  kRestoreWindow,    // bring the minimised window back
};

constexpr TNativeEvent ClassifyNativeEvent(uint32_t message, uintptr_t wParam) {
  if (message == kWmDeviceChange) {
    return wParam == kDbtDevNodesChanged ? TNativeEvent::kDevNodesChanged
                                         : TNativeEvent::kDeviceChange;
  }
  return message == kWmRestoreWindow ? TNativeEvent::kRestoreWindow : TNativeEvent::kNone;
}

#ifdef _WIN32
// A second copy's word to the first: posts the restore message to the top-level window with
// this title (UTF-8). False when there is no such window.
bool AskWindowToRestore(const std::string& windowTitle);
// What the window does with the restore message: un-minimises and shows `window` (an HWND).
void RestoreNativeWindow(void* window);
#endif

}  // namespace vlfw
