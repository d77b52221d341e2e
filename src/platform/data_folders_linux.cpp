#include "platform/data_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vlfw {
namespace {

std::filesystem::path XdgFolder(const TGetEnv& getEnv, const char* variable,
                                const char* homeRelative, const std::filesystem::path& fallback) {
  const char* value = getEnv(variable);
  // Relative values are invalid by the XDG rules and are ignored.
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value) / "VLFWLoader";
  const char* home = getEnv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / homeRelative / "VLFWLoader";
  }
  return fallback;
}

bool InSystemFolder(const std::filesystem::path& exeDir) {
  // Folders the package manager (or an install into /usr/local) owns: settings kept there would be
  // root's, shared by every user, and left behind when the package goes.
  const std::string dir = exeDir.lexically_normal().generic_string();
  for (const std::string root : {"/usr", "/bin", "/sbin"}) {
    if (dir == root || dir.starts_with(root + "/")) return true;
  }
  return false;
}

}  // namespace

bool DirectoryWritable(const std::filesystem::path& dir) {
  return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

TDataFolders ChooseDataFolders(const std::filesystem::path& exeDir, const TIsWritable& isWritable,
                               const TGetEnv& getEnv) {
  if (!InSystemFolder(exeDir) && isWritable(exeDir)) return {exeDir, exeDir / "Logs"};
  const TGetEnv env = getEnv ? getEnv : [](const char* name) { return std::getenv(name); };
  return {XdgFolder(env, "XDG_CONFIG_HOME", ".config", exeDir),
          XdgFolder(env, "XDG_STATE_HOME", ".local/state", exeDir) / "Logs"};
}

}  // namespace vlfw
