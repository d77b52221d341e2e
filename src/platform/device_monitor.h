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

// Watches for devices coming and going, on its own thread: on Linux udev's USB and tty devices;
// on Windows a message-only window registered for every device interface's arrival and removal
// (WM_DEVICECHANGE). `onChange` runs on that thread, once per event; the receiver hands it to the
// main thread itself.
class TDeviceMonitor {
 public:
  explicit TDeviceMonitor(std::function<void()> onChange);
#ifndef _WIN32
  TDeviceMonitor(std::function<void()> onChange, std::unique_ptr<IDeviceEventSource> source);
#endif
  ~TDeviceMonitor();
  TDeviceMonitor(const TDeviceMonitor&) = delete;
  TDeviceMonitor& operator=(const TDeviceMonitor&) = delete;

  // False when the system's notifications could not be had: no notifications will come.
  bool Running() const;

 private:
  std::function<void()> onChange_;
#ifdef _WIN32
  struct TWindowThread;
  std::unique_ptr<TWindowThread> window_;
#else
  std::unique_ptr<IDeviceEventSource> source_;
  TPollThread thread_;
#endif
};

// The events that count as "device nodes changed": add or remove of a usb or tty device.
bool IsDeviceChange(std::string_view subsystem, std::string_view action);

}  // namespace vlfw
