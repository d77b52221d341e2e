/*
 * Watches udev for usb and tty add and remove events on a background thread and calls `onChange`
 * once for each. The constructor takes a source, makes an eventfd as the stop signal and only then
 * starts the thread running Run. Run polls the source's fd and the eventfd together, and the
 * destructor signals the eventfd and joins the thread. If there is no source, or no eventfd can be
 * made, no thread starts and `onChange` never runs.
 */
#include "platform/device_monitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vlfw {
namespace {

// udev's monitor of usb and tty devices.
class TUdevSource final : public IDeviceEventSource {
 public:
  // Null when udev cannot be reached.
  static std::unique_ptr<IDeviceEventSource> Make() {
    auto source = std::make_unique<TUdevSource>();
    source->udev_ = udev_new();
    // Returning here destroys `source`, and its destructor releases only the handles that are
    // non-null.
    if (source->udev_ == nullptr) return nullptr;
    source->monitor_ = udev_monitor_new_from_netlink(source->udev_, "udev");
    if (source->monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(source->monitor_, "usb", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(source->monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(source->monitor_) < 0) {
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
    // Null when no device could be taken. The caller then ignores the wake-up.
    if (device == nullptr) return false;
    const char* s = udev_device_get_subsystem(device);
    const char* a = udev_device_get_action(device);
    // A missing subsystem or action becomes empty, and IsDeviceChange rejects empty values.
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
  // Any other action, such as "change", is not reported.
  return (subsystem == "usb" || subsystem == "tty") && (action == "add" || action == "remove");
}

TDeviceMonitor::TDeviceMonitor(std::function<void()> onChange)
    : TDeviceMonitor(std::move(onChange), TUdevSource::Make()) {}

TDeviceMonitor::TDeviceMonitor(std::function<void()> onChange,
                               std::unique_ptr<IDeviceEventSource> source)
    : onChange_(std::move(onChange)), source_(std::move(source)) {
  if (source_ == nullptr) return;
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) return;
  // The thread starts last because Run reads `onChange_`, `source_` and `stopFd_`.
  thread_ = std::thread([this] { Run(); });
}

TDeviceMonitor::~TDeviceMonitor() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // Writing 1 makes the eventfd readable and wakes the poll. The write's result is not checked.
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    // Joining before the close keeps Run from polling a closed descriptor.
    thread_.join();
  }
  if (stopFd_ >= 0) ::close(stopFd_);
}

void TDeviceMonitor::Run() {
  pollfd fds[2] = {{source_->Fd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    // Poll waits with no time-out. EINTR retries the wait, and any other error ends the thread for
    // good.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop signal is checked before the source, so a waiting device event cannot delay
    // shutdown.
    if (fds[1].revents != 0) return;
    // An error or hang-up on the source ends the thread, and no further notifications come.
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    std::string subsystem, action;
    // One event is taken per wake-up. Any still waiting make the next poll return at once.
    if (source_->Receive(subsystem, action) && IsDeviceChange(subsystem, action) && onChange_) {
      onChange_();
    }
  }
}

}  // namespace vlfw
