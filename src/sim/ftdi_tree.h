#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlfw::sim {

// A USB device as sysfs shows one that the kernel's FTDI driver holds. Attributes left nullopt
// are not written, as with a device whose strings cannot be read.
struct TFtdiTreeDevice {
  std::optional<std::string> Product = std::string("Velistrom");
  std::optional<std::string> Serial = std::string("1000");
  uint16_t Vendor = 0x0403;
  uint16_t ProductId = 0x6001;
  uint32_t Bus = 1;
  std::string Driver = "ftdi_sio";  // the driver its ttys are bound to
};

// One device in the tree: its USB directory and the names of its ttys (one per interface).
struct TFtdiTreeEntry {
  std::string UsbDir;
  std::vector<std::string> Ttys;
};

// A folder laid out as the parts of sysfs and /dev that the kernel FTDI backend reads, for
// VLFW_SYSFS_ROOT=<root> and VLFW_DEV_ROOT=<root>/dev:
//   devices/usb<bus>/<bus>-<n>/                     idVendor, idProduct, product, serial,
//                                                   busnum, devpath, bNumInterfaces
//   devices/usb<bus>/<bus>-<n>/<bus>-<n>:1.<i>/     bInterfaceNumber; driver link
//   .../<bus>-<n>:1.<i>/ttyUSB<m>/                  driver link (named as the device's driver)
//   .../ttyUSB<m>/tty/ttyUSB<m>/                    device link to the port above
//   class/tty/ttyUSB<m>                             link to the tty's directory
//   dev/ttyUSB<m>                                   link to the terminal that plays the device
// Several processes may share one tree: tty numbers are claimed atomically and never reused,
// so a device that comes back gets a new name, as a re-enumerated one does.
class TFtdiTree {
 public:
  explicit TFtdiTree(std::string root);
  const std::string& Root() const { return root_; }
  std::string DevRoot() const { return root_ + "/dev"; }

  // One tty per terminal, interface 0, 1, ... in order. nullopt when the tree cannot be written.
  std::optional<TFtdiTreeEntry> Add(const TFtdiTreeDevice& device,
                                    const std::vector<std::string>& terminals);
  // Takes the device out: its class and dev links first, then its directories.
  void Remove(const TFtdiTreeEntry& entry);

 private:
  std::string root_;
  unsigned nextClaim_ = 0;  // numbers below were taken already, by this process or another
};

}  // namespace vlfw::sim
