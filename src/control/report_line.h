#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "device/entry.h"
#include "log/report.h"

namespace vlfw {

// The word for a channel in report lines and vlfw's output: "ftdi", "usb", "com".
const char* ChannelWord(TChannelKind kind);

// What a report line says of the image: the same for every device of a run.
struct TReportedImage {
  std::string Path;  // empty: the carried image
  std::string Sha256;
  std::string Version;
};

// What a report line says of the device, as its record showed it before the update.
struct TReportedDevice {
  std::string Channel;  // ChannelWord; empty for a device never seen
  uint32_t ProcessorId = 0;
  std::string BootloaderVersion;
  std::string VersionBefore;
};

// Every field from the record.
TReportedDevice ReportedDevice(const TDevEntry& e);

// One device's result as a report line: the one builder of the window's and vlfw's lines.
struct TReportedResult {
  int32_t Code = 0;
  std::string Text;
  double Seconds = 0;
  std::optional<std::string> VersionAfter =
      std::nullopt;  // as the device reported it after the update
};
TReportLine DeviceReportLine(int32_t serial, const TReportedDevice& device,
                             const TReportedImage& image, TReportedResult result);

}  // namespace vlfw
