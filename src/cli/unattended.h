#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlfw {

// Exit codes of `vlfw scan` and `vlfw update` (usage errors are kExitUsage, 2, as everywhere).
enum TUnattendedExit : int {
  exOk = 0,             // every targeted device updated (scan: the pass ran)
  exImageRejected = 1,  // the image could not be loaded
  exUsage = 2,          // bad arguments
  exNoDriver = 3,       // no driver library and no COM port
  exNoDevice = 4,       // no device to update was found
  exNotCompatible = 5,  // a device refused the image (and none failed otherwise)
  exUpdateFailed = 6,   // an update failed
  exTimeLimit = 7,      // --timeout passed first
};

int RunScan(std::span<const std::string> args);
int RunUpdate(std::span<const std::string> args);

inline constexpr std::string_view kScanUsage =
    R"(  scan [--com PATH] [--no-ftdi] [--json]
                 one identification pass: lists the devices (and tells devices running their
                 application to start their bootloader, as the window does)
)";

inline constexpr std::string_view kUpdateUsage =
    R"(  update [--image FILE] [--com PATH] [--serial N]... [--start-app] [--start-loader]
         [--no-check] [--no-ftdi] [--timeout SECONDS] [--json]
                 unattended update: finds the devices, sends application-mode devices to their
                 bootloader and waits for them, then updates every device in bootloader mode
                 (or those named with --serial) at once. Without --image the carried image is
                 written; --timeout bounds the whole run (default 600 s); --com works on that
                 serial port instead of the driver libraries.
                 exit: 0 all updated, 1 image rejected, 2 usage, 3 no driver library,
                       4 no device, 5 not compatible, 6 update failed, 7 time limit
)";

}  // namespace vlfw
