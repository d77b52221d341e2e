/*
 * Prepares the firmware image for a run and writes the per-device report lines. Load runs Pin,
 * which reads the --image file or the carried image, hashes it when --sha256 or --report needs the
 * digest and checks the pin. It then runs Parse, which has the controller load the firmware. Log
 * errors raised meanwhile are collected, and on failure Rejected prints one reason and reports it.
 * Report appends at most one JSON line per device result.
 */
#include "cli/run_image.h"

#include <fmt/format.h>

#include "cli/output.h"
#include "cli/texts.h"
#include "control/report_line.h"
#include "firmware/sha256.h"
#include "firmware/source.h"
#include "log/report.h"
#include "platform/files.h"
#include "update/update_error.h"

namespace vlfw {

bool TRunImage::Pin() {
  TController& ctl = *s_.Controller;
  std::string source(text::kCarriedSource);
  // Only the check and the report need the digest; hashing a large image costs milliseconds.
  const bool wantDigest = s_.Args.Sha256 || s_.Args.Report;
  if (s_.Args.Image) {
    source = *s_.Args.Image;
    TImageFile file = ReadImageFile(PathFromUtf8(*s_.Args.Image));
    // A folder gets vlfw's own sentence; other read errors leave rejection_ empty and rely on the
    // log's errors.
    if (file.Error == reFolder) {
      rejection_ = fmt::format(fmt::runtime(text::kFileIsFolder), Printable(*s_.Args.Image));
    }
    if (file.Error != reNone) return true;  // loading the image says why
    if (wantDigest) sha256_ = Sha256Hex(file.Bytes);
    // Every device gets these bytes, the ones hashed: the file is not read again.
    ctl.PinnedImage = std::move(file.Bytes);
  } else if (wantDigest) {
    sha256_ = Sha256Hex(CarriedImage());
  }
  // Without --sha256, the digest, if computed, only feeds the report.
  if (!s_.Args.Sha256 || SameSha256(sha256_, *s_.Args.Sha256)) return true;
  rejection_ =
      fmt::format(fmt::runtime(text::kSha256Differs), Printable(source), sha256_, *s_.Args.Sha256);
  return false;
}

bool TRunImage::Parse() {
  TController& ctl = *s_.Controller;
  TBlockList blocks;
  TFirmwareVersion image;
  bool loaded = false;
  try {
    loaded = ctl.LoadFirmware(blocks, image);
  } catch (const TBlockTooBig& e) {
    // The exception's text becomes the rejection; Rejected strips the newline added here.
    rejection_ = std::string(e.what()) + "\n";
  }
  if (loaded) ctl.ImageVersion = image;
  return loaded;
}

bool TRunImage::Load() {
  s_.View.KeepErrors();
  // Parse runs only if Pin accepted the digest, and errors from both land between KeepErrors and
  // TakeErrors.
  const bool usable = Pin() && Parse();
  const std::vector<std::string> errors = s_.View.TakeErrors();
  if (!usable) Rejected(errors);
  return usable;
}

bool TRunImage::ReportWritable() {
  if (!s_.Args.Report) return true;
  std::string error;
  if (CheckReportFile(*s_.Args.Report, error)) return true;
  Tell(text::kCannotWrite, Printable(*s_.Args.Report), error);
  return false;
}

void TRunImage::Report(int32_t serial, TDeviceResult& r, std::string_view resultText,
                       bool interrupted) {
  // The Reported flag keeps a second call for the same result from writing a duplicate line.
  if (!s_.Args.Report || r.Reported) return;
  r.Reported = true;
  const TReportLine line = DeviceReportLine(serial, r.Device,
                                            {.Path = s_.Args.Image.value_or(""),
                                             .Sha256 = sha256_,
                                             .Version = s_.Controller->ImageVersion.VersionText()},
                                            {.Code = Judge(r, interrupted).Code,
                                             .Text = std::string(resultText),
                                             .Seconds = r.Seconds,
                                             .VersionAfter = r.VersionAfter});
  std::string error;
  if (!AppendReportLine(*s_.Args.Report, line, error)) {
    // A failed append is not retried, and the progress display is cleared before the message is
    // told.
    reportLost_ = true;
    s_.View.ClearProgress();
    Tell(text::kCannotWrite, Printable(*s_.Args.Report), error);
  }
}

void TRunImage::Rejected(const std::vector<std::string>& errors) {
  // The log's lines were shown unless --quiet; vlfw's own word goes to stderr in any case.
  std::string logged;
  for (const std::string& error : errors) {
    if (error == Msg(msImageLoadError)) continue;  // says nothing of why
    logged += (logged.empty() ? "" : "; ") + error;
  }
  std::string own = rejection_;
  if (!own.empty() && own.back() == '\n') own.pop_back();
  // Example: own "A" and logged "B; C" give "A; B; C"; either one alone is used as it is.
  std::string reason = own.empty() ? logged : logged.empty() ? own : own + "; " + logged;
  // When every logged line was the generic load message and no own reason exists, that generic
  // message becomes the reason.
  if (reason.empty()) reason = Msg(msImageLoadError);
  if (!own.empty()) Tell("{}\n", own);
  if (s_.Args.Json) {
    s_.View.Event({{"event", "summary"},
                   {"exitCode", kExitRejected},
                   {"devices", nlohmann::json::array()},
                   {"missing", nlohmann::json::array()},
                   {"image", reason}});
  } else if (s_.Args.Quiet && !logged.empty()) {
    Tell("{}\n", TerminalText(logged));
  }
  // No device was touched; the report still learns why this run wrote none.
  TDeviceResult none;
  none.Error = ueImageNotLoaded;
  // Serial 0 is passed because no device is involved.
  Report(0, none, reason, false);
}

}  // namespace vlfw
