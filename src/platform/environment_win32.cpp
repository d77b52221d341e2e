#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/environment.h"
#include "platform/win32_text.h"

namespace vlfw {

// Read as UTF-16, so that a value with letters outside the ANSI code page (a path) survives.
std::string EnvironmentOr(const char* name, const char* fallback) {
  const std::wstring wideName = WideFromUtf8(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size <= 1) return fallback;  // unset, or empty (the size then counts the terminator only)
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  if (n == 0 || n >= size) return fallback;
  value.resize(n);
  return Utf8FromWide(value);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);  // what the program prints is UTF-8
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace vlfw
