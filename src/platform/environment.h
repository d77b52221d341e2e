#pragma once
#include <string>

namespace vlfw {

// The environment variable's value, or `fallback` when it is unset or empty.
std::string EnvironmentOr(const char* name, const char* fallback);

}  // namespace vlfw
