/*
 * Watches udev's usb and tty devices through a TPollThread. The constructor hands the source's fd
 * and a callback to the thread. The callback takes one event per readable wake-up and calls
 * `onChange` for each add or remove. Running reports the poll thread's state, and the destructor
 * stops it.
 */
#include <libudev.h>
#include <poll.h>

#include "platform/device_monitor.h"

namespace vlfw {
namespace {

// udev's monitor of usb and tty devices.
class TUdevSource final : public IDeviceEventSource {
 public:
  // Null when udev cannot be reached.
  static std::unique_ptr<IDeviceEventSource> Make() {
    auto source = std::make_unique<TUdevSource>();
    source->udev_ = udev_new();
    if (source->udev_ == nullptr) return nullptr;
    source->monitor_ = udev_monitor_new_from_netlink(source->udev_, "udev");
    if (source->monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(source->monitor_, "usb", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(source->monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(source->monitor_) < 0) {
      // Returning destroys the partly built source, whose destructor releases only the non-null
      // handles.
      return nullptr;
    }
    return source;
  }
  ~TUdevSource() override {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
  }

  int Fd() const override { return udev_monitor_get_fd(monitor_); }
  bool Receive(std::string& subsystem, std::string& action) override {
    udev_device* device = udev_monitor_receive_device(monitor_);
    // Null when no device could be taken, and the callback then skips the wake-up.
    if (device == nullptr) return false;
    const char* s = udev_device_get_subsystem(device);
    const char* a = udev_device_get_action(device);
    // A null subsystem or action becomes an empty string, which never counts as a change.
    subsystem = s != nullptr ? s : "";
    action = a != nullptr ? a : "";
    udev_device_unref(device);
    return true;
  }

 private:
  ::udev* udev_ = nullptr;
  ::udev_monitor* monitor_ = nullptr;
};

}  // namespace

bool IsDeviceChange(std::string_view subsystem, std::string_view action) {
  // Actions other than add and remove are ignored.
  return (subsystem == "usb" || subsystem == "tty") && (action == "add" || action == "remove");
}

TDeviceMonitor::TDeviceMonitor(std::function<void()> onChange)
    : TDeviceMonitor(std::move(onChange), TUdevSource::Make()) {}

TDeviceMonitor::TDeviceMonitor(std::function<void()> onChange,
                               std::unique_ptr<IDeviceEventSource> source)
    : onChange_(std::move(onChange)), source_(std::move(source)) {
  // With no source the poll thread is never started.
  if (source_ == nullptr) return;
  // The callback reads `source_` and `onChange_`, and both are set in the initializer list before
  // Start.
  thread_.Start(source_->Fd(), [this](short revents) {
    // Wake-ups without POLLIN are skipped. The callback returns true in every case.
    if ((revents & POLLIN) == 0) return true;
    std::string subsystem, action;
    if (source_->Receive(subsystem, action) && IsDeviceChange(subsystem, action) && onChange_) {
      onChange_();
    }
    return true;
  });
}

bool TDeviceMonitor::Running() const {
  return thread_.Running();
}

TDeviceMonitor::~TDeviceMonitor() {
  // The stop runs in the destructor body, before any member is destroyed. That includes `source_`,
  // whose fd the thread watches.
  thread_.Stop();
}

}  // namespace vlfw
