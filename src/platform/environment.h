#pragma once
#include <string>
#include <vector>

namespace vlfw {

// The environment variable's value, or `fallback` when it is unset or empty.
std::string EnvironmentOr(const char* name, const char* fallback);

// The program's arguments after its name, as UTF-8. Windows reads them from the UTF-16 command
// line (argv holds them in the ANSI code page) and sets the console to print UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace vlfw
