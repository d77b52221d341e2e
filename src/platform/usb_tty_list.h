#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlfw {

// A tty that a USB serial driver made, with what sysfs tells of its USB interface and device.
// Attributes that are missing or unreadable are left empty or 0.
struct TUsbTty {
  std::string Name;         // the tty's name, also its node's name under /dev ("ttyUSB0")
  int Interface = -1;       // bInterfaceNumber; -1 when unknown
  int InterfaceCount = 0;   // bNumInterfaces of the USB device; 0 when unknown
  uint16_t Vendor = 0;      // idVendor
  uint16_t Product = 0;     // idProduct
  std::string ProductText;  // the USB product string
  std::string SerialText;   // the USB serial number string
  uint32_t Bus = 0;         // busnum
  std::string PortPath;     // devpath: ports from the root hub, "1.4"
  std::string UsbDevice;    // the USB device's resolved directory: ttys of one chip share it
};

// More entries than this in class/tty are not looked at.
inline constexpr size_t kMaxTtyEntries = 4096;
// An attribute longer than this is cut.
inline constexpr size_t kMaxAttributeBytes = 255;

// Every entry of <sysfsRoot>/class/tty whose `device` link resolves to a directory whose
// `driver` link is named `driver`, with the first ancestor holding bInterfaceNumber as its USB
// interface and the first holding idVendor as its USB device. Ancestors are looked for only
// inside the sysfs root. Sorted by name, numbers in names compared as numbers (ttyUSB2 before
// ttyUSB10). Never throws; a tree with odd entries gives fewer ttys, not a failure.
std::vector<TUsbTty> ListUsbTtys(const std::string& sysfsRoot, std::string_view driver);

}  // namespace vlfw
