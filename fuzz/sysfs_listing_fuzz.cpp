// The kernel FTDI backend's listing over a device tree made from the input: a few devices with
// fuzzed attributes, some of them with a tty whose device link points somewhere odd.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "device/kernel_ftdi.h"
#include "fuzz_input.h"
#include "platform/usb_tty_list.h"
#include "sim/ftdi_tree.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vlfw::fuzz::TFuzzInput in(data, size);
  // One folder per process in the temporary folder, emptied for every input.
  static const fs::path root =
      fs::temp_directory_path() / ("vlfw-fuzz-sysfs-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(root, ec);
  vlfw::sim::TFtdiTree tree(root.string());

  const size_t devices = in.Byte() % 4;
  size_t ttys = 0;
  for (size_t d = 0; d < devices; ++d) {
    vlfw::sim::TFtdiTreeDevice device;
    const uint8_t flags = in.Byte();
    device.Product = std::string(in.Bytes(in.Byte() % 40));
    device.Serial = std::string(in.Bytes(in.Byte() % 24));
    if (flags & 1) device.Product.reset();
    if (flags & 2) device.Serial.reset();
    if (flags & 4) device.Driver = "cp210x";
    device.ProductId = in.U16();
    const size_t interfaces = 1 + (flags >> 3) % 4;
    auto entry = tree.Add(device, std::vector<std::string>(interfaces, "/dev/null"));
    if (!entry) continue;
    ttys += interfaces;
    // Attributes as raw bytes, and a tty's device link bent out of shape.
    for (const char* attribute : {"bNumInterfaces", "busnum", "devpath", "idVendor"}) {
      if (in.Byte() & 1) std::ofstream(fs::path(entry->UsbDir) / attribute) << in.Bytes(8);
    }
    const uint8_t link = in.Byte() % 4;
    const fs::path classLink = root / "class/tty" / entry->Ttys.front();
    if (link == 1) {
      fs::remove(classLink, ec);
      fs::create_directory_symlink("/", classLink, ec);
    } else if (link == 2) {
      fs::remove(classLink, ec);
      fs::create_directory_symlink(std::string(in.Bytes(12)), classLink, ec);
    }
  }

  const auto listed = vlfw::ListUsbTtys(root.string(), vlfw::kFtdiKernelDriver);
  VLFW_FUZZ_CHECK(listed.size() <= ttys);
  for (const auto& tty : listed) VLFW_FUZZ_CHECK(!tty.Name.empty());

  auto lib = vlfw::MakeKernelFtdiLibrary(root.string(), (root / "dev").string());
  vlfw::d2xx::DWORD count = 0;
  VLFW_FUZZ_CHECK(lib->FT_CreateDeviceInfoList(&count) == vlfw::d2xx::FT_OK);
  VLFW_FUZZ_CHECK(count <= listed.size());
  std::vector<vlfw::d2xx::FT_DEVICE_LIST_INFO_NODE> nodes(count);
  vlfw::d2xx::DWORD filled = count;
  if (count > 0) {
    VLFW_FUZZ_CHECK(lib->FT_GetDeviceInfoList(nodes.data(), &filled) == vlfw::d2xx::FT_OK);
  }
  VLFW_FUZZ_CHECK(filled == count);
  for (const auto& node : nodes) {
    VLFW_FUZZ_CHECK(node.Description[0] != '\0');  // no product string: left out
    VLFW_FUZZ_CHECK(strnlen(node.Description, sizeof node.Description) < sizeof node.Description);
    VLFW_FUZZ_CHECK(strnlen(node.SerialNumber, sizeof node.SerialNumber) <
                    sizeof node.SerialNumber);
  }
  return 0;
}
