#include <windows.h>

#include <string>

#include "platform/data_folders.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace vlfw {

// Whether a file can be made in the folder (Program Files, for one, refuses it without
// elevation, whatever its attributes say).
bool DirectoryWritable(const std::filesystem::path& dir) {
  if (dir.empty()) return false;
  const std::filesystem::path probe =
      dir / (L"vlfw-write-check-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Beside the executable when its folder is writable, otherwise %LOCALAPPDATA%\VLFWLoader (and
// its Logs folder).
TDataFolders ChooseDataFolders(const std::filesystem::path& exeDir, const TIsWritable& isWritable,
                               const TGetEnv& getEnv) {
  if (isWritable(exeDir)) return {exeDir, exeDir / "Logs"};
  // The profile's path may hold letters outside the ANSI code page (a Cyrillic user name):
  // read it as UTF-16, never through getenv.
  std::string local;
  if (getEnv) {
    const char* value = getEnv("LOCALAPPDATA");
    if (value != nullptr) local = value;
  } else {
    local = EnvironmentOr("LOCALAPPDATA", "");
  }
  if (local.empty()) return {exeDir, exeDir / "Logs"};
  const std::filesystem::path folder = PathFromUtf8(local) / "VLFWLoader";
  return {folder, folder / "Logs"};
}

}  // namespace vlfw
