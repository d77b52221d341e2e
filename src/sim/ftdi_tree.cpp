/*
 * Builds and takes apart a fake sysfs and /dev tree for simulated FTDI devices under one root
 * folder. The constructor creates the fixed top folders. Add claims tty numbers by creating
 * directories in .claims, then builds a USB device directory, one interface directory per
 * terminal, attribute files and symlinks, and returns an entry that Remove later deletes. Numbers
 * are claimed through the filesystem, so nextClaim_ only shortens the search: a number it skips
 * stays taken.
 */
#include "sim/ftdi_tree.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace vlfw::sim {
namespace {

namespace fs = std::filesystem;

// Each attribute ends in a newline, as sysfs files read. The result is false when the file could
// not be opened or written.
bool WriteAttribute(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text << '\n';
  return static_cast<bool>(out);
}

bool Link(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return !ec;
}

}  // namespace

// Errors are ignored here, so a folder that could not be made shows up later as a failed Add.
TFtdiTree::TFtdiTree(std::string root) : root_(std::move(root)) {
  std::error_code ec;
  for (const char* dir :
       {"class/tty", "dev", "devices", ".claims", "bus/usb/drivers", "bus/usb-serial/drivers"}) {
    fs::create_directories(fs::path(root_) / dir, ec);
  }
}

std::optional<TFtdiTreeEntry> TFtdiTree::Add(const TFtdiTreeDevice& device,
                                             const std::vector<std::string>& terminals) {
  const fs::path root(root_);
  std::error_code ec;
  // Claim as many fresh tty numbers as there are interfaces; a claim is a directory that is
  // never removed, so mkdir's atomicity keeps processes sharing the tree apart.
  std::vector<unsigned> numbers;
  // A failed mkdir with EEXIST means another claimant holds that number, so the search moves on.
  // Any other error abandons the whole Add. The search stops at one million.
  for (; numbers.size() < terminals.size() && nextClaim_ < 1000000; ++nextClaim_) {
    if (::mkdir((root / ".claims" / std::to_string(nextClaim_)).c_str(), 0755) == 0) {
      numbers.push_back(nextClaim_);
    } else if (errno != EEXIST) {
      return std::nullopt;
    }
  }
  // Zero terminals also yields nullopt, because a device with no tty has no number to name its
  // port by.
  if (numbers.size() != terminals.size() || numbers.empty()) return std::nullopt;

  const std::string bus = std::to_string(device.Bus);
  // The port number comes from the first claimed number plus one. Claims 3 and 4 give USB name
  // "1-4" on bus 1 and ttys ttyUSB3 and ttyUSB4.
  const std::string port = std::to_string(numbers.front() + 1);
  const std::string usbName = bus + "-" + port;
  TFtdiTreeEntry entry;
  const fs::path usb = root / "devices" / ("usb" + bus) / usbName;
  entry.UsbDir = usb.string();
  fs::create_directories(usb, ec);
  fs::create_directories(root / "bus/usb/drivers" / device.Driver, ec);
  fs::create_directories(root / "bus/usb-serial/drivers" / device.Driver, ec);
  bool ok = !ec;
  ok = ok && WriteAttribute(usb / "idVendor", fmt::format("{:04x}", device.Vendor));
  ok = ok && WriteAttribute(usb / "idProduct", fmt::format("{:04x}", device.ProductId));
  ok = ok && WriteAttribute(usb / "busnum", bus);
  ok = ok && WriteAttribute(usb / "devpath", port);
  // The width of 2 pads the count to two columns, so two interfaces are written as " 2".
  ok = ok && WriteAttribute(usb / "bNumInterfaces", fmt::format("{:2}", terminals.size()));
  if (device.Product) ok = ok && WriteAttribute(usb / "product", *device.Product);
  if (device.Serial) ok = ok && WriteAttribute(usb / "serial", *device.Serial);

  for (size_t i = 0; ok && i < terminals.size(); ++i) {
    const std::string name = "ttyUSB" + std::to_string(numbers[i]);
    // Interface directories follow the "<bus>-<port>:1.<i>" form, for example "1-4:1.0" for the
    // first interface.
    const fs::path interface = usb / fmt::format("{}:1.{}", usbName, i);
    const fs::path portDir = interface / name;
    const fs::path ttyDir = portDir / "tty" / name;
    fs::create_directories(ttyDir, ec);
    // The tty's device link "../.." points two levels up, from tty/ttyUSB<m> back to the port
    // directory. The class link is made relative to class/tty, so the tree still resolves if the
    // root is moved.
    ok = !ec && WriteAttribute(interface / "bInterfaceNumber", fmt::format("{:02x}", i)) &&
         Link(root / "bus/usb/drivers" / device.Driver, interface / "driver") &&
         Link(root / "bus/usb-serial/drivers" / device.Driver, portDir / "driver") &&
         Link("../..", ttyDir / "device") &&
         Link(fs::relative(ttyDir, root / "class/tty"), root / "class/tty" / name) &&
         Link(terminals[i], root / "dev" / name);
    // The name is recorded before ok is checked, so Remove also deletes the links of a tty that
    // was only partly built.
    entry.Ttys.push_back(name);
  }
  if (!ok) {
    // The claimed numbers are not given back; their .claims directories stay.
    Remove(entry);
    return std::nullopt;
  }
  return entry;
}

// Driver folders and .claims entries are left in place. Errors are ignored, so removing an entry
// twice, or one without a USB directory, does nothing harmful.
void TFtdiTree::Remove(const TFtdiTreeEntry& entry) {
  const fs::path root(root_);
  std::error_code ec;
  for (const std::string& name : entry.Ttys) {
    fs::remove(root / "class/tty" / name, ec);
    fs::remove(root / "dev" / name, ec);
  }
  if (!entry.UsbDir.empty()) fs::remove_all(entry.UsbDir, ec);
}

}  // namespace vlfw::sim
