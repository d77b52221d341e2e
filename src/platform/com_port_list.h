#pragma once
#include <string>
#include <vector>

namespace vlfw {

// The system's serial devices as device paths (/dev/ttyUSB0, /dev/ttyACM0, ...): udev's `tty`
// devices that have a parent device (a real port behind them, not a virtual console), sorted by
// name. Empty when udev gives nothing.
std::vector<std::string> ListComPorts();

}  // namespace vlfw
