/*
 * The POSIX versions read getenv and argv directly, with no text conversion.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace vlfw {

std::string EnvironmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // Skips argv[0]; an argc of 1 gives an empty list.
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace vlfw
