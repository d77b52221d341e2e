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
    case EWOULDBLOCK:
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
  // EWOULDBLOCK comes from the advisory lock of another opener: the system's word for it would
  // mislead.
  error.System = std::strerror(code == EWOULDBLOCK ? EBUSY : code);
  return error;
}

}  // namespace vlfw
