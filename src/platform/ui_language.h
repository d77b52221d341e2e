#pragma once
#include <functional>

namespace vlfw {

using TEnvLookup = std::function<const char*(const char* name)>;

// The system's user-interface language is Russian: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty begins with "ru". `getEnv` defaults to the process environment.
bool SystemLanguageIsRussian(const TEnvLookup& getEnv = nullptr);

}  // namespace vlfw
