/*
 * Builds one report line per device: ReportedDevice turns the record's fields into text, and
 * DeviceReportLine joins those with the image's path, digest and version, the result and the
 * program's version.
 */
#include "control/report_line.h"

#include <utility>

namespace vlfw {

const char* ChannelWord(TChannelKind kind) {
  // Any kind other than ckFtdi and ckUsb is reported as "com".
  return kind == ckFtdi ? "ftdi" : kind == ckUsb ? "usb" : "com";
}

TReportedDevice ReportedDevice(const TDevEntry& e) {
  return {.Channel = ChannelWord(e.ChannelKind),
          .ProcessorId = e.ProcessorId,
          .BootloaderVersion = e.BootloaderVersion.VersionText(),
          .VersionBefore = e.FirmwareVersion.VersionText()};
}

TReportLine DeviceReportLine(int32_t serial, const TReportedDevice& device,
                             const TReportedImage& image, TReportedResult result) {
  TReportLine line;
  line.ProgramVersion = VLFW_VERSION_TEXT;
  line.Serial = serial;
  line.Channel = device.Channel;
  line.ProcessorId = device.ProcessorId;
  line.BootloaderVersion = device.BootloaderVersion;
  line.VersionBefore = device.VersionBefore;
  // The result is taken by value, so its strings are moved rather than copied.
  line.VersionAfter = std::move(result.VersionAfter);
  line.ImagePath = image.Path;
  line.ImageSha256 = image.Sha256;
  line.ImageVersion = image.Version;
  line.ResultCode = result.Code;
  line.ResultText = std::move(result.Text);
  line.Seconds = result.Seconds;
  return line;
}

}  // namespace vlfw
