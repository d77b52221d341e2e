#pragma once
#include <memory>
#include <string>

#include "device/bindings.h"

namespace vlfw {

// FTDI bridges through the kernel's own driver: on a stock Linux station ftdi_sio owns the
// bridge as /dev/ttyUSBn, and the D2XX library cannot open it. This backend fills the FTDI
// channel's nine slots with functions that keep the D2XX contracts over those ttys, so the
// channel and everything above it are the same on both paths:
//   listing   the ttys ftdi_sio made (from sysfs), described as D2XX describes them: a chip with
//             several interfaces gives one node per interface, " A", " B"... after the product
//             string and "A", "B"... after the serial;
//   open      by serial number, exclusively; the tty is looked up again at each open, since its
//             number changes when the device re-enumerates;
//   status    the bytes waiting to be read; read and write wait at most the time-outs set;
//   reset     drops both queues; a device unplugged while open makes every call fail at once.
// The sysfs and /dev roots come from VLFW_SYSFS_ROOT and VLFW_DEV_ROOT (tests and the virtual
// tracker build such trees in a temporary folder), else /sys and /dev.
inline constexpr const char* kKernelFtdiChoice = "kernel";  // VLFW_FTD2XX value that asks for it
inline constexpr const char* kKernelFtdiBackend = "kernel driver ftdi_sio";
inline constexpr const char* kSysfsRootEnv = "VLFW_SYSFS_ROOT";
inline constexpr const char* kDevRootEnv = "VLFW_DEV_ROOT";
inline constexpr const char* kFtdiKernelDriver = "ftdi_sio";

// The backend as a bound FTDI library (no module). The roots are process-wide: the last one
// made sets them.
std::unique_ptr<TFtdiLibrary> MakeKernelFtdiLibrary();
std::unique_ptr<TFtdiLibrary> MakeKernelFtdiLibrary(const std::string& sysfsRoot,
                                                    const std::string& devRoot);

}  // namespace vlfw
