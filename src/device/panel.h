#pragma once
#include <string>

#include "log/log.h"

namespace vlfw {

// Where a device's update stands, for a summary over all devices.
enum TUpdatePhase : int { upNone, upUpdating, upDone, upFailed };

// A device's panel as the core sees it. The window implements it with widgets, vlfw with a
// progress line on the terminal. Main thread only.
class IDevicePanel {
 public:
  virtual ~IDevicePanel() = default;
  virtual void SetStatus(const std::string& text, TLogKind kind) = 0;
  virtual void SetProgress(int percent) = 0;
  virtual void SetButtonEnabled(bool enabled) = 0;
};

}  // namespace vlfw
