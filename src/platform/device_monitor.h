#pragma once
#include <functional>
#include <string_view>
#include <thread>

struct udev;
struct udev_monitor;

namespace vlfw {

// Watches udev for USB and tty devices coming and going, on its own thread. `onChange` runs on
// that thread, once per event; the receiver hands it to the main thread itself.
class TDeviceMonitor {
 public:
  explicit TDeviceMonitor(std::function<void()> onChange);
  ~TDeviceMonitor();
  TDeviceMonitor(const TDeviceMonitor&) = delete;
  TDeviceMonitor& operator=(const TDeviceMonitor&) = delete;

  // False when udev could not be reached: no notifications will come.
  bool Running() const { return thread_.joinable(); }

 private:
  void Run();

  std::function<void()> onChange_;
  ::udev* udev_ = nullptr;
  ::udev_monitor* monitor_ = nullptr;
  int stopFd_ = -1;
  std::thread thread_;
};

// The events that count as "device nodes changed": add or remove of a usb or tty device.
bool IsDeviceChange(std::string_view subsystem, std::string_view action);

}  // namespace vlfw
