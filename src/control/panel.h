#pragma once
#include <string>

#include "lang/language.h"
#include "log/log.h"

namespace vlfw {

// A device's panel as the core sees it. The window implements it with widgets, vlfw with a
// progress line on the terminal. Main thread only.
class IDevicePanel {
 public:
  virtual ~IDevicePanel() = default;
  virtual void SetStatus(const std::string& text, TLogKind kind) = 0;
  // The device was told to start its bootloader and has not come back in it yet. The window
  // hints at reconnecting it if no update button comes.
  virtual void SetLoaderStarted() { SetStatus(Msg(msReconnectIfNoButton), lkSuccess); }
  virtual void SetProgress(int percent) = 0;
  virtual void SetButtonEnabled(bool enabled) = 0;
};

}  // namespace vlfw
