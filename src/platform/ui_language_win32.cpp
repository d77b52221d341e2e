#include <windows.h>

#include "platform/ui_language.h"

namespace vlfw {

// The user's user-interface language is Russian (language identifier 1049). The environment
// plays no part on Windows.
bool SystemLanguageIsRussian(const TEnvLookup&) {
  return GetUserDefaultUILanguage() == 0x0419;
}

}  // namespace vlfw
