// vlfw: the loader's command line.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "control/settings.h"
#include "device/bindings.h"
#include "lang/language.h"
#include "platform/clock.h"
#include "platform/data_folders.h"
#include "platform/environment.h"
#include "platform/exe_dir.h"
#include "platform/ini_file.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "platform/ui_language.h"

namespace vlfw {
namespace {

// To add a subcommand: implement `int RunXxx(TArgs)` in its own file, declare it in commands.h,
// put its usage lines in texts.h and add its row here.
constexpr TCommand kCommands[] = {
    {"image", text::kImageUsage, RunImage},
    {"scan", text::kScanUsage, RunScan},
    {"update", text::kUpdateUsage, RunUpdate},
    {"station", text::kStationUsage, RunStation},
};

void PrintUsage(std::FILE* to) {
  fmt::print(to, "{}", text::kUsageHead);
  for (const TCommand& command : kCommands) fmt::print(to, "{}", command.Usage);
  fmt::print(to, "{}{}", text::kUsageTail, text::kExitCodes);
}

// The window's rule: the Language key of its settings, else the system's language.
int StartLanguage() {
  const TIniFile settings(ChooseDataFolders(ExecutableDir()).Settings / kSettingsFileName);
  return LanguageFromSetting(settings.ReadString("COMMON", "Language", ""),
                             SystemLanguageIsRussian());
}

int Main(std::vector<std::string> args) {
  CurrentLanguage = StartLanguage();
  // Global options may stand anywhere before "--".
  std::vector<std::string> rest;
  bool help = false;
  bool version = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "--version" && rest.empty()) {
      version = true;  // after the command it is that command's own (image pack --version TEXT)
    } else if (arg == "--lang") {
      if (i + 1 >= args.size()) return UsageError(text::kMissingValue, arg);
      const std::string& value = args[++i];
      if (value != "en" && value != "ru") return UsageError(text::kBadValue, value, "--lang");
      CurrentLanguage = value == "ru" ? 0 : 1;
    } else {
      rest.push_back(arg);
    }
  }
  if (help) {
    for (const TCommand& command : kCommands) {
      if (!rest.empty() && rest[0] == command.Name) {
        fmt::print("{}{}{}", text::kCommandUsageHead, command.Usage, text::kExitCodes);
        return kExitOk;
      }
    }
    PrintUsage(stdout);
    return kExitOk;
  }
  if (version) {
    fmt::print(fmt::runtime(text::kVersion), VLFW_VERSION_TEXT);
    const auto ftdi = BindFtdiLibrary();  // null on Windows without ftd2xx.dll
    fmt::print(fmt::runtime(text::kFtdiBackend),
               TerminalText(ftdi ? ftdi->Backend : std::string(text::kNoFtdiBackend.Get())));
    fmt::print(fmt::runtime(text::kPauseMethod), text::kPauseMethods[SystemPauseMethod()].Get());
    return kExitOk;
  }
  if (rest.empty()) {
    if (ConsoleClosesWithUs()) {
      // Double-clicked: the usage would flash and vanish with the console.
      PrintUsage(stdout);
      fmt::print("{}", text::kStartFromConsole);
      std::fflush(stdout);
      WaitForKey();
      return kExitUsage;
    }
    PrintUsage(stderr);
    return kExitUsage;
  }
  for (const TCommand& command : kCommands) {
    if (rest[0] == command.Name) return command.Run(TArgs(rest).subspan(1));
  }
  return UsageError(text::kUnknownCommand, rest[0]);
}

}  // namespace
}  // namespace vlfw

int main(int argc, char** argv) {
  // `vlfw update --json | head`: output that nobody reads stops, the updates do not.
  vlfw::IgnoreBrokenPipes();
  try {
    return vlfw::Main(vlfw::ProgramArguments(argc, argv));
  } catch (const std::exception& e) {
    fmt::print(stderr, fmt::runtime(vlfw::text::kInternalError), vlfw::Printable(e.what()));
  } catch (...) {
    fmt::print(stderr, fmt::runtime(vlfw::text::kInternalError), vlfw::text::kUnknownFault);
  }
  return vlfw::kExitInternal;
}
