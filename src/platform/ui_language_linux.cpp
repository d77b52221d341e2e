/*
 * The first locale variable that is set and not empty alone decides, so LC_ALL=C with LANG=ru_RU
 * gives false.
 */
#include "platform/ui_language.h"

#include <cstdlib>
#include <cstring>

namespace vlfw {

bool SystemLanguageIsRussian(const TEnvLookup& getEnv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getEnv ? getEnv(name) : std::getenv(name);
    if (value != nullptr && value[0] != '\0') return std::strncmp(value, "ru", 2) == 0;
  }
  return false;
}

}  // namespace vlfw
