#pragma once
#include <string>

namespace vlfw {

// Why a device path or port did not open, as far as the loader acts on it, with the system's own
// words for the user.
enum TOpenFailure : int {
  ofNone,
  ofMissing,  // no such device or port
  ofInUse,    // another program (or another opener) holds it
  ofDenied,   // no permission
  ofOther,
};

struct TOpenError {
  TOpenFailure Kind = ofNone;
  std::string System;  // the system's message, in UTF-8; empty with ofNone
};

// From errno (Linux) or GetLastError() (Windows).
TOpenError OpenErrorFromSystem(int code);

}  // namespace vlfw
