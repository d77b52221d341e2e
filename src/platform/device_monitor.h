#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/poll_thread.h"

namespace vlfw {

// Where device events come from: udev in the program, a test's own source in the tests.
class IDeviceEventSource {
 public:
  virtual ~IDeviceEventSource() = default;
  // Readable while an event waits.
  virtual int Fd() const = 0;
  // Takes the waiting event; false when none could be taken.
  virtual bool Receive(std::string& subsystem, std::string& action) = 0;
};

// Watches udev for USB and tty devices coming and going, on its own thread. `onChange` runs on
// that thread, once per event; the receiver hands it to the main thread itself.
class TDeviceMonitor {
 public:
  explicit TDeviceMonitor(std::function<void()> onChange);
  TDeviceMonitor(std::function<void()> onChange, std::unique_ptr<IDeviceEventSource> source);
  ~TDeviceMonitor();
  TDeviceMonitor(const TDeviceMonitor&) = delete;
  TDeviceMonitor& operator=(const TDeviceMonitor&) = delete;

  // False when udev could not be reached: no notifications will come.
  bool Running() const { return thread_.Running(); }

 private:
  std::function<void()> onChange_;
  std::unique_ptr<IDeviceEventSource> source_;
  TPollThread thread_;
};

// The events that count as "device nodes changed": add or remove of a usb or tty device.
bool IsDeviceChange(std::string_view subsystem, std::string_view action);

}  // namespace vlfw
