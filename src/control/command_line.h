#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vlfw {

// What the command line asks for. Switches match without regard to case, with one leading "/"
// or "-" removed; any other argument is either an existing ".eraw" file, a missing one
// (recorded), or ignored.
struct TCommandLine {
  bool ExternalFirmware = false;        // externfirmware, or implied by a file argument
  bool FileFromCommandLine = false;     // an existing .eraw file was named
  bool AutoWriteSwitch = false;         // autowrite
  bool DisableFtdiSwitch = false;       // disableftdi
  bool StartAppSwitch = false;          // startapp
  bool SkipCompatibilityCheck = false;  // dontcheckcpbl
  bool AutoCloseSwitch = false;         // autoclose
  bool StartLoaderSwitch = false;       // usestartloader
  std::string FirmwareFile;             // the last file argument, as typed
  // Arguments ending in ".eraw" that name no file, as typed. An unattended run must not fall
  // back to another image for them.
  std::vector<std::string> MissingImages;
};

using TFileExists = std::function<bool(const std::string& path)>;

// True for an existing regular file (a directory is no file).
bool RegularFileExists(const std::string& path);

// Reads the arguments (without the program name) in order.
TCommandLine ParseCommandLine(const std::vector<std::string>& args,
                              const TFileExists& fileExists = RegularFileExists);

}  // namespace vlfw
