#pragma once
#include <cstdint>
#include <string>

#include "lang/language.h"

namespace vlfw {

enum TLogKind : int { lkNormal = 0, lkError = 1, lkSuccess = 2, lkDetail = 3 };
// lkDetail: a normal line that only details an update's progress (a part written); every sink
// shows it as lkNormal, vlfw hides it on a terminal unless asked.

// Any kind value other than 1 and 2 counts as lkNormal.
TLogKind NormaliseKind(int kind);

// msDevicePrefix with the number, or msDevicePrefixNoSerial for device 0, in `language`. Ends with
// a TAB.
std::string DeviceColumn(int language, int32_t device);

// Where log lines go. The main window's log (pane + daily file) implements it on the main thread;
// workers wrap it so that each line is queued for the main thread (SyncLog).
class ILog {
 public:
  virtual ~ILog() = default;
  // Device column for `device` (0: no device) + text, coloured by kind.
  virtual void LogDevice(TLogKind kind, int32_t device, const std::string& text) = 0;

  void LogText(TLogKind kind, const std::string& text) { LogDevice(kind, 0, text); }
  template <typename... Args>
  void LogFormat(TLogKind kind, TMessage message, const Args&... args) {
    LogDevice(kind, 0, MsgF(message, args...));
  }
  template <typename... Args>
  void LogDeviceFormat(TLogKind kind, int32_t device, TMessage message, const Args&... args) {
    LogDevice(kind, device, MsgF(message, args...));
  }
};

}  // namespace vlfw
