#pragma once
#include <cstdint>

namespace vlfw {

// The Win32 window's messages: the window procedure hands each message's number and first
// parameter here and acts on the answer.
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

}  // namespace vlfw
