#pragma once

namespace vlfw {

// The exit codes of vlfw: one meaning each, in every subcommand. The table shown to users is
// text::kExitCodes (texts.h) and the README; keep the three in step.
enum TExitCode : int {
  kExitOk = 0,             // success
  kExitRejected = 1,       // the image is rejected, cannot be loaded or is not the pinned one
  kExitUsage = 2,          // bad arguments
  kExitFile = 3,           // an input unreadable, an output unwritable, a container not buildable
  kExitNoDevice = 4,       // no device (or a named device) was found
  kExitNotCompatible = 5,  // a device refused the image, and none failed otherwise
  kExitUpdateFailed = 6,   // an update failed
  kExitTimeLimit = 7,      // --timeout passed first
  kExitNoDriver = 8,       // no driver library and no COM port
  kExitInterrupted = 9,    // stopped by SIGINT or SIGTERM
  kExitInternal = 10,      // a fault in vlfw itself
};

}  // namespace vlfw
