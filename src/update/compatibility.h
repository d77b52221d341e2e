#pragma once
#include <cstdint>

#include "device/entry.h"
#include "firmware/version.h"
#include "protocol/channel.h"

namespace vlfw {

class ILog;

// Whether `image` may be written to `device`: the family and version rules, then the device's own
// verdicts for the bootloaders that give one (commands 14 and 15 on the opened `channel`).
// `skipCheck` accepts at once. Messages 74, 75 and 76 go to `log` as error lines of the device.
bool IsImageCompatible(const TDevEntry& device, const TFirmwareVersion& image, bool skipCheck,
                       IChannel& channel, ILog& log);

}  // namespace vlfw
