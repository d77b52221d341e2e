#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/exit_codes.h"
#include "control/report_line.h"
#include "device/scan_outcome.h"
#include "update/update_error.h"

namespace vlfw {

// Identification passes a listed device (on the COM port: the port) gets before it counts as not
// identified: one lost reply is not a failure.
constexpr int kIdentifyPasses = 3;

// What became of one device `vlfw update` targeted.
struct TDeviceResult {
  TReportedDevice Device;             // as identified before its update
  std::optional<TUpdateError> Error;  // none while its update runs (or never ran)
  bool BootloaderNotStarted = false;
  bool NotBack = false;                     // told to start its bootloader and never seen again
  bool NotFound = false;                    // named, and never seen
  bool Verifying = false;                   // --verify: updated, its version to be read back
  std::optional<std::string> VersionAfter;  // the version it reported after the update
  bool Mismatch = false;                    // ... and it is not the image's
  int32_t Sector = -1;                      // where the update stopped
  uint32_t LastResponse = 0;
  std::vector<int> ProtectedSectors;  // answered "protected": they hold their old bytes
  double Seconds = 0;
  bool Reported = false;  // its report line is written
  TScanOutcome NotIdentified =
      soNone;                   // listed, every identification pass failed: the last outcome
  bool AlreadyCurrent = false;  // held the image's version when it came: left alone
  bool Disconnected = false;    // left the bus during its update (Sector: where)
};

// The result of a named device never seen.
TDeviceResult NotFoundResult();

// The kinds of a device's result: the rows of the one table below.
enum TDeviceOutcome : int {
  doUpdated,
  doVerified,
  doNotIdentified,
  doNotFound,
  doBootloaderNotStarted,
  doNotBack,
  doNotStarted,   // the run was interrupted before its update ended
  doNotFinished,  // the run's time ran out before its update ended
  doVersionMismatch,
  doNotVerified,
  doInterrupted,
  doEraseFailed,
  doWriteFailed,
  doNotCompatible,
  doFinishNotSent,
  doNotOpened,
  doProcessorIdNotRead,
  doProtectedSectors,
  doImageNotWritable,
  doAlreadyCurrent,
  doDisconnected,
  doOtherError,
};

// What a device's result means: the report's code, its share of the exit code, and whether the
// device holds the new version now. The one place that decides these.
struct TDeviceVerdict {
  TDeviceOutcome Outcome;
  int32_t Code;  // TUpdateError, vlfw's own 100 and up, or -1 when the update never ended
  TExitCode Exit;
  bool Updated;
};

// `interrupted`: the run was stopped by a signal.
TDeviceVerdict Judge(const TDeviceResult& r, bool interrupted);
// The result as people read it (the summary's column, the report's text); `serial` names a
// device not found, `imageVersion` the version a mismatching device should have reported.
std::string ResultText(const TDeviceResult& r, int32_t serial, bool interrupted,
                       std::string_view imageVersion);
// The exit code of a run whose devices' shares are `a` and `b`: the graver one.
TExitCode GraverExit(TExitCode a, TExitCode b);

}  // namespace vlfw
