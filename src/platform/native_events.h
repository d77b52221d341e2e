#pragma once
#include <cstdint>
#include <string>

namespace vlfw {

// The window's Windows messages, read without Qt: a native event filter hands each message's
// number and first parameter here and acts on the answer.
inline constexpr uint32_t kWmDeviceChange = 0x0219;   // WM_DEVICECHANGE
inline constexpr uint32_t kDbtDevNodesChanged = 7;    // DBT_DEVNODES_CHANGED
inline constexpr uint32_t kWmRestoreWindow = 0x0401;  // WM_USER + 1: restore the window

enum TNativeEvent : int {
  neNone,             // not the window's business
  neDeviceChange,     // refill the COM port list only
  neDevNodesChanged,  // refill the COM port list and, outside COM mode, restart DevTimer
  neRestoreWindow,    // bring the minimised window back
};

constexpr TNativeEvent ClassifyNativeEvent(uint32_t message, uintptr_t wParam) {
  if (message == kWmDeviceChange) {
    return wParam == kDbtDevNodesChanged ? neDevNodesChanged : neDeviceChange;
  }
  return message == kWmRestoreWindow ? neRestoreWindow : neNone;
}

#ifdef _WIN32
// A second copy's word to the first: posts the restore message to the top-level window with
// this title (UTF-8). False when there is no such window.
bool AskWindowToRestore(const std::string& windowTitle);
#endif

}  // namespace vlfw
