/*
 * Turns what became of one device into a verdict, a readable text and a share of the run's exit
 * code. Classify picks a single TDeviceOutcome from the result's flags in a fixed order of
 * precedence. Judge looks that outcome up in kRows for the report's code, the exit share and
 * whether the device now holds the new version, and ResultText formats the message for the same
 * outcome. GraverExit ranks two exit shares by their place in kGravity and keeps the graver, so
 * folding it over all devices gives the run's exit code.
 */
#include "cli/device_result.h"

#include <fmt/format.h>

#include "cli/output.h"
#include "cli/texts.h"
#include "lang/language.h"
#include "update/update_error.h"
#include "update/write_thread.h"

namespace vlfw {

namespace {

// A marker distinct from -1: Judge replaces it with the numeric value of the result's own Error,
// while -1 is reported as it stands, for outcomes whose update never ended.
constexpr int32_t kOwnError = -2;  // a row whose code is the update's own error

// One verdict per outcome: Code is what the report shows, Exit the device's share of the exit
// code, Updated whether it holds the new version.
struct TRow {
  int32_t Code;
  TExitCode Exit;
  bool Updated;
};

// Indexed by TDeviceOutcome.
constexpr TRow kRows[] = {
    /* doUpdated */ {ueNone, kExitOk, true},
    /* doVerified */ {ueNone, kExitOk, true},
    /* doNotIdentified */ {ueNotIdentified, kExitNoDevice, false},
    /* doNotFound */ {-1, kExitNoDevice, false},
    /* doBootloaderNotStarted */ {ueBootloaderNotStarted, kExitUpdateFailed, false},
    /* doNotBack */ {ueNeverBack, kExitNoDevice, false},
    /* doNotStarted */ {-1, kExitUpdateFailed, false},
    /* doNotFinished */ {-1, kExitUpdateFailed, false},
    /* doVersionMismatch */ {ueVersionMismatch, kExitUpdateFailed, false},
    /* doNotVerified */ {ueNotVerified, kExitUpdateFailed, false},
    /* doInterrupted */ {ueInterrupted, kExitUpdateFailed, false},
    /* doEraseFailed */ {ueEraseFailed, kExitUpdateFailed, false},
    /* doWriteFailed */ {ueWriteFailed, kExitUpdateFailed, false},
    /* doNotCompatible */ {ueNotCompatible, kExitNotCompatible, false},
    /* doFinishNotSent */ {ueFinishNotSent, kExitUpdateFailed, false},
    /* doNotOpened */ {ueChannelNotOpened, kExitUpdateFailed, false},
    /* doProcessorIdNotRead */ {ueProcessorIdNotRead, kExitUpdateFailed, false},
    /* doProtectedSectors */ {ueProtectedSectors, kExitUpdateFailed, false},
    /* doImageNotWritable */ {kOwnError, kExitUpdateFailed, false},
    /* doAlreadyCurrent */ {ueAlreadyCurrent, kExitOk, false},
    /* doDisconnected */ {ueDisconnected, kExitUpdateFailed, false},
    /* doOtherError */ {kOwnError, kExitUpdateFailed, false},
};
// The enum indexes the table, so an outcome added without a row fails to compile here; the row
// order must still be kept in step with the enum by hand.
static_assert(std::size(kRows) == doOtherError + 1);

// The flags are checked before Error, so a device marked AlreadyCurrent or Disconnected gets that
// outcome whatever its Error holds; with no Error the update never ended, and the signal decides
// between doNotStarted and doNotFinished.
TDeviceOutcome Classify(const TDeviceResult& r, bool interrupted) {
  if (r.NotIdentified != soNone) return doNotIdentified;
  if (r.AlreadyCurrent) return doAlreadyCurrent;
  if (r.Disconnected) return doDisconnected;
  if (r.NotFound) return doNotFound;
  if (r.BootloaderNotStarted) return doBootloaderNotStarted;
  if (r.NotBack) return doNotBack;
  if (!r.Error) return interrupted ? doNotStarted : doNotFinished;
  if (r.Mismatch) return doVersionMismatch;
  // A device still marked Verifying had its update end but its version never read back, even when
  // Error is ueNone.
  if (r.Verifying) return doNotVerified;
  switch (*r.Error) {
    case ueNone:
      // ueNone with a version read back counts as verified; without one, as merely updated.
      return r.VersionAfter ? doVerified : doUpdated;
    case ueInterrupted:
      return doInterrupted;
    case ueEraseFailed:
      return doEraseFailed;
    case ueWriteFailed:
      return doWriteFailed;
    case ueNotCompatible:
      return doNotCompatible;
    case ueFinishNotSent:
      return doFinishNotSent;
    case ueChannelNotOpened:
      return doNotOpened;
    case ueProcessorIdNotRead:
      return doProcessorIdNotRead;
    case ueProtectedSectors:
      return doProtectedSectors;
    // These four image errors share one outcome; Judge keeps each one's own code through
    // kOwnError.
    case ueImageNotLoaded:
    case ueNoLayout:
    case ueBlockDoesNotFit:
    case ueImageEmpty:
      return doImageNotWritable;
    default:
      return doOtherError;
  }
}

// The order of the exit codes a device's result can give, the gravest last.
constexpr TExitCode kGravity[] = {kExitOk, kExitNotCompatible, kExitUpdateFailed, kExitNoDevice};

// The index of the code in kGravity; a code not listed there ranks above every listed one, e.g.
// kExitInternal gives 4, graver than kExitNoDevice at 3.
int Gravity(TExitCode code) {
  for (size_t i = 0; i < std::size(kGravity); ++i) {
    if (kGravity[i] == code) return static_cast<int>(i);
  }
  return static_cast<int>(std::size(kGravity));
}

}  // namespace

TDeviceResult NotFoundResult() {
  TDeviceResult r;
  r.NotFound = true;
  return r;
}

// Both kOwnError outcomes are returned only after Classify has seen Error set, so value_or falls
// back only for rows carrying a fixed code, which do not use it.
TDeviceVerdict Judge(const TDeviceResult& r, bool interrupted) {
  const TDeviceOutcome outcome = Classify(r, interrupted);
  const TRow& row = kRows[outcome];
  return {outcome,
          row.Code == kOwnError ? static_cast<int32_t>(r.Error.value_or(ueNone)) : row.Code,
          row.Exit, row.Updated};
}

// Uses the same Classify as Judge, so the text always names the outcome the verdict counted;
// doOtherError falls through to the generic text with the numeric error code.
std::string ResultText(const TDeviceResult& r, int32_t serial, bool interrupted,
                       std::string_view imageVersion) {
  switch (Classify(r, interrupted)) {
    case doUpdated:
      return std::string(text::kResultUpdated);
    case doVerified:
      return std::string(text::kResultVerified);
    case doNotIdentified:
      // The last failed scan outcome together with the number of passes tried.
      return fmt::format(fmt::runtime(text::kResultNotIdentified), r.NotIdentified,
                         kIdentifyPasses);
    case doNotFound:
      return fmt::format(fmt::runtime(text::kResultNotFound), serial);
    case doBootloaderNotStarted:
      return std::string(text::kResultBootloaderNotStarted);
    case doNotBack:
      return std::string(text::kResultNotBack);
    case doNotStarted:
      return std::string(text::kResultNotStarted);
    case doNotFinished:
      return std::string(text::kResultNotFinished);
    case doVersionMismatch:
      return fmt::format(fmt::runtime(text::kResultVersionMismatch),
                         TerminalText(r.VersionAfter.value_or("")), TerminalText(imageVersion));
    case doNotVerified:
      return std::string(text::kResultNotReadBack);
    case doInterrupted:
      return fmt::format(fmt::runtime(text::kResultInterrupted), r.Sector);
    case doEraseFailed:
      return fmt::format(fmt::runtime(text::kResultEraseFailed), r.Sector, r.LastResponse);
    case doWriteFailed:
      return fmt::format(fmt::runtime(text::kResultWriteFailed), r.Sector, r.LastResponse);
    case doNotCompatible:
      return std::string(text::kResultNotCompatible);
    case doFinishNotSent:
      return std::string(text::kResultFinishNotSent);
    case doNotOpened:
      return std::string(text::kResultNotOpened);
    case doProcessorIdNotRead:
      return Msg(msProcessorIdNotRead);
    case doProtectedSectors:
      return ProtectedSectorsText(r.ProtectedSectors);
    case doImageNotWritable:
      return fmt::format(fmt::runtime(text::kResultImageNotWritable),
                         static_cast<int32_t>(r.Error.value_or(ueNone)));
    case doAlreadyCurrent:
      return std::string(text::kResultAlreadyCurrent);
    case doDisconnected:
      return fmt::format(fmt::runtime(text::kResultDisconnected), r.Sector);
    case doOtherError:
      break;
  }
  return fmt::format(fmt::runtime(text::kResultError),
                     static_cast<int32_t>(r.Error.value_or(ueNone)));
}

// A tie keeps `a`; e.g. a = kExitUpdateFailed (rank 2), b = kExitNotCompatible (rank 1) gives
// kExitUpdateFailed.
TExitCode GraverExit(TExitCode a, TExitCode b) {
  return Gravity(b) > Gravity(a) ? b : a;
}

}  // namespace vlfw
