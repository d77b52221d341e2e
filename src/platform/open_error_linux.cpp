/*
 * Sorts an errno from opening a device into the loader's failure kinds and keeps the system's
 * message. A code of 0 returns an empty ofNone result.
 */
#include "platform/open_error.h"

#include <cerrno>
#include <cstring>

namespace vlfw {

TOpenError OpenErrorFromSystem(int code) {
  TOpenError error;
  switch (code) {
    case 0:
      return error;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      error.Kind = ofMissing;
      break;
    case EBUSY:
      error.Kind = ofInUse;
      break;
    case EACCES:
    case EPERM:
      error.Kind = ofDenied;
      break;
    default:
      error.Kind = ofOther;
      break;
  }
  // strerror's text is copied into the std::string.
  error.System = std::strerror(code);
  return error;
}

}  // namespace vlfw
