#pragma once
#include <filesystem>
#include <functional>

namespace vlfw {

// Where the settings file and the daily logs live: beside the executable when its folder is
// writable and not a system folder (an installed program, whoever runs it), otherwise
// $XDG_CONFIG_HOME/VLFWLoader and $XDG_STATE_HOME/VLFWLoader/Logs (defaults
// ~/.config and ~/.local/state).
struct TDataFolders {
  std::filesystem::path Settings;
  std::filesystem::path Logs;
};
using TGetEnv = std::function<const char*(const char* name)>;
using TIsWritable = std::function<bool(const std::filesystem::path& dir)>;
bool DirectoryWritable(const std::filesystem::path& dir);
TDataFolders ChooseDataFolders(const std::filesystem::path& exeDir,
                               const TIsWritable& isWritable = DirectoryWritable,
                               const TGetEnv& getEnv = nullptr);

}  // namespace vlfw
