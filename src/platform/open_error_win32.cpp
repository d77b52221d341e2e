/*
 * Sorts a GetLastError code from opening a port into the loader's failure kinds, with the system's
 * text in UTF-8. ERROR_SUCCESS returns an empty result. No code maps to ofDenied here, because
 * access denied counts as in use.
 */
#include <windows.h>

#include "platform/open_error.h"
#include "platform/win32_text.h"

namespace vlfw {

TOpenError OpenErrorFromSystem(int code) {
  TOpenError error;
  switch (static_cast<DWORD>(code)) {
    case ERROR_SUCCESS:
      return error;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
      error.Kind = ofMissing;
      break;
    // A COM port another program holds answers "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      error.Kind = ofInUse;
      break;
    default:
      error.Kind = ofOther;
      break;
  }
  error.System = SystemErrorText(static_cast<DWORD>(code));
  return error;
}

}  // namespace vlfw
