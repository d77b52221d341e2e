// The one table from a device's result to its code, exit code, "updated" and text.
#include "cli/device_result.h"

#include <gtest/gtest.h>

#include "lang/language.h"
#include "update/update_error.h"

namespace vlfw {
namespace {

// Builds a result that ended with the given error in sector 4 with last reply 3. These two numbers
// are what the texts "erase failed in sector 4 (reply 3)" and "interrupted in sector 4" are
// expected to carry.
TDeviceResult Ended(TUpdateError error) {
  TDeviceResult r;
  r.Error = error;
  r.Sector = 4;
  r.LastResponse = 3;
  return r;
}

// Takes `r` by value, lets `change` edit the copy and returns it. A lambda with no captures
// converts to the function pointer, so a table row can state a variant of a result inline as a
// constant.
TDeviceResult With(TDeviceResult r, void (*change)(TDeviceResult&)) {
  change(r);
  return r;
}

// One case of the table: the inputs given to Judge and ResultText (a result and whether the run
// was interrupted), and what each must give back. A null `text` means only that some text is
// given, not which.
struct Row {
  const char* name;
  TDeviceResult result;
  bool interrupted;
  TDeviceOutcome outcome;
  int32_t code;
  TExitCode exit;
  bool updated;
  const char* text;  // English
};

// Each row sets one or two fields on top of Ended or an empty result. "no layout" and "image not
// loaded" share doImageNotWritable and are told apart only by their code, which the text also
// carries.
const Row kTable[] = {
    {"updated", Ended(ueNone), false, doUpdated, 0, kExitOk, true, "updated"},
    {"verified", With(Ended(ueNone), [](TDeviceResult& r) { r.VersionAfter = "V2"; }), false,
     doVerified, 0, kExitOk, true, "updated, the device reports the image's version"},
    {"not identified",
     With(Ended(ueNone), [](TDeviceResult& r) { r.NotIdentified = soChannelNotOpened; }), false,
     doNotIdentified, ueNotIdentified, kExitNoDevice, false,
     "listed, but not identified (error 7 of searching, 3 passes) - reconnect the device"},
    {"not found", NotFoundResult(), false, doNotFound, -1, kExitNoDevice, false,
     "device 77 not found"},
    {"bootloader not started",
     With(Ended(ueNone), [](TDeviceResult& r) { r.BootloaderNotStarted = true; }), false,
     doBootloaderNotStarted, ueBootloaderNotStarted, kExitUpdateFailed, false,
     "bootloader not started"},
    {"never back", With(Ended(ueNone), [](TDeviceResult& r) { r.NotBack = true; }), false,
     doNotBack, ueNeverBack, kExitNoDevice, false,
     "told to start its bootloader and not seen since - reconnect the device"},
    {"running when interrupted", TDeviceResult{}, true, doNotStarted, -1, kExitUpdateFailed, false,
     "interrupted before its update"},
    {"running when the time ran out", TDeviceResult{}, false, doNotFinished, -1, kExitUpdateFailed,
     false, "not finished"},
    {"another version read back",
     With(Ended(ueNone),
          [](TDeviceResult& r) {
            // The version read back holds an escape byte. The expected text shows it as the four
            // characters \x1B, so a device's reply reaches the terminal only escaped. "V2" is the
            // image's version that ResultText is given below.
            r.VersionAfter = "V1\x1b";
            r.Mismatch = true;
          }),
     false, doVersionMismatch, ueVersionMismatch, kExitUpdateFailed, false,
     "the device reports V1\\x1B after the update, not the image's V2"},
    {"version not read back", With(Ended(ueNone), [](TDeviceResult& r) { r.Verifying = true; }),
     false, doNotVerified, ueNotVerified, kExitUpdateFailed, false,
     "written, but the device was not seen again to read its version back"},
    {"interrupted in a sector", Ended(ueInterrupted), true, doInterrupted, ueInterrupted,
     kExitUpdateFailed, false,
     "interrupted in sector 4 - device left in its bootloader, run the update again"},
    {"erase failed", Ended(ueEraseFailed), false, doEraseFailed, ueEraseFailed, kExitUpdateFailed,
     false, "erase failed in sector 4 (reply 3)"},
    {"write failed", Ended(ueWriteFailed), false, doWriteFailed, ueWriteFailed, kExitUpdateFailed,
     false, "write failed in sector 4 (reply 3)"},
    {"not compatible", Ended(ueNotCompatible), false, doNotCompatible, ueNotCompatible,
     kExitNotCompatible, false, "not compatible with the image"},
    {"finish not sent", Ended(ueFinishNotSent), false, doFinishNotSent, ueFinishNotSent,
     kExitUpdateFailed, false,
     "every sector written, but the finish was not heard - device left in its bootloader"},
    {"not opened", Ended(ueChannelNotOpened), false, doNotOpened, ueChannelNotOpened,
     kExitUpdateFailed, false, "the device could not be opened"},
    {"processor id not read", Ended(ueProcessorIdNotRead), false, doProcessorIdNotRead,
     ueProcessorIdNotRead, kExitUpdateFailed, false, nullptr},
    {"protected sectors",
     With(Ended(ueProtectedSectors),
          [](TDeviceResult& r) {
            // The text for protected sectors is not pinned, so its row expects only a non-empty
            // text.
            r.ProtectedSectors = {2, 5};
          }),
     false, doProtectedSectors, ueProtectedSectors, kExitUpdateFailed, false, nullptr},
    {"no layout", Ended(ueNoLayout), false, doImageNotWritable, ueNoLayout, kExitUpdateFailed,
     false, "the image cannot be written to this device (error 2)"},
    {"image not loaded", Ended(ueImageNotLoaded), false, doImageNotWritable, ueImageNotLoaded,
     kExitUpdateFailed, false, "the image cannot be written to this device (error 1)"},
    {"already current", With(TDeviceResult{}, [](TDeviceResult& r) { r.AlreadyCurrent = true; }),
     false, doAlreadyCurrent, ueAlreadyCurrent, kExitOk, false, "already current"},
    {"disconnected during its update",
     With(Ended(ueWriteFailed), [](TDeviceResult& r) { r.Disconnected = true; }), false,
     doDisconnected, ueDisconnected, kExitUpdateFailed, false,
     "disconnected in sector 4 - the device may be left half-written: plug it in again"},
    {"an error of no name", Ended(static_cast<TUpdateError>(42)), false, doOtherError, 42,
     kExitUpdateFailed, false, "error 42"},
};

TEST(DeviceResultTest, EachResultHasOneCodeExitCodeAndText) {
  // The table's expected texts are English, so the language is set before any text is built.
  CurrentLanguage = 1;
  for (const Row& row : kTable) {
    SCOPED_TRACE(row.name);
    // The verdict comes from the result and the interrupted flag alone. The same default result
    // gives doNotStarted when interrupted and doNotFinished when not.
    const TDeviceVerdict verdict = Judge(row.result, row.interrupted);
    EXPECT_EQ(verdict.Outcome, row.outcome);
    EXPECT_EQ(verdict.Code, row.code);
    EXPECT_EQ(verdict.Exit, row.exit);
    EXPECT_EQ(verdict.Updated, row.updated);
    // 77 is the device number named by "device 77 not found", and "V2" the image's version quoted
    // by the mismatch text.
    const std::string text = ResultText(row.result, 77, row.interrupted, "V2");
    if (row.text != nullptr) {
      EXPECT_EQ(text, row.text);
    } else {
      EXPECT_FALSE(text.empty());
    }
  }
}

TEST(DeviceResultTest, EveryOutcomeHasARow) {
  // Outcomes are checked as the integers 0 through doOtherError, so one flag is kept per value in
  // that range. A value with no row stays false and fails below.
  std::vector<bool> seen(doOtherError + 1);
  for (const Row& row : kTable) seen[row.outcome] = true;
  for (int outcome = 0; outcome <= doOtherError; ++outcome) {
    EXPECT_TRUE(seen[outcome]) << "outcome " << outcome;
  }
}

// From the cases, the order of gravity is kExitOk, then kExitNotCompatible, then
// kExitUpdateFailed, then kExitNoDevice. The graver of two codes is kept whichever argument it
// comes in.
TEST(DeviceResultTest, TheGraverExitCodeWins) {
  struct Case {
    TExitCode a, b, graver;
  };
  // Pairs are given in both orders where the order matters. For example, UpdateFailed with
  // NotCompatible gives UpdateFailed as first or as second argument.
  const Case cases[] = {
      {kExitOk, kExitOk, kExitOk},
      {kExitOk, kExitNotCompatible, kExitNotCompatible},
      {kExitNotCompatible, kExitUpdateFailed, kExitUpdateFailed},
      {kExitUpdateFailed, kExitNotCompatible, kExitUpdateFailed},
      {kExitUpdateFailed, kExitNoDevice, kExitNoDevice},
      {kExitNoDevice, kExitOk, kExitNoDevice},
  };
  for (const Case& c : cases) {
    // Both codes are streamed on failure to show which pair went wrong.
    EXPECT_EQ(GraverExit(c.a, c.b), c.graver) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace vlfw
