/*
 * Lists serial device nodes by scanning udev's tty subsystem and keeping only nodes whose device
 * has a parent. The result is sorted and deduplicated.
 */
#include "platform/com_port_list.h"

#include <libudev.h>

#include <algorithm>

namespace vlfw {

std::vector<std::string> ListComPorts() {
  std::vector<std::string> ports;
  udev* context = udev_new();
  // Without a udev context the list is empty.
  if (context == nullptr) return ports;
  if (udev_enumerate* scan = udev_enumerate_new(context)) {
    if (udev_enumerate_add_match_subsystem(scan, "tty") >= 0 &&
        udev_enumerate_scan_devices(scan) >= 0) {
      udev_list_entry* entry = nullptr;
      udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan)) {
        const char* sysPath = udev_list_entry_get_name(entry);
        if (sysPath == nullptr) continue;
        udev_device* device = udev_device_new_from_syspath(context, sysPath);
        if (device == nullptr) continue;
        const char* node = udev_device_get_devnode(device);
        // The parent is owned by `device`; it is not unreferenced separately.
        if (node != nullptr && *node != '\0' && udev_device_get_parent(device) != nullptr) {
          ports.emplace_back(node);
        }
        // Each device is released inside the loop, whether or not its node was kept.
        udev_device_unref(device);
      }
    }
    // The enumeration is released even when matching or scanning failed.
    udev_enumerate_unref(scan);
  }
  udev_unref(context);
  std::sort(ports.begin(), ports.end());
  // std::unique removes only adjacent repeats, so it relies on the sort above.
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

}  // namespace vlfw
