/*
 * Turns the argument list into a TCommandLine by testing each non-empty argument twice, once as an
 * image path and once as a switch word. An argument is an image when its last path component ends
 * in ".eraw" in any case and the injected predicate reports the file as present, so tests can
 * avoid the disk. A later image argument replaces an earlier one, and any image found turns on
 * ExternalFirmware.
 */
#include "control/command_line.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/files.h"

namespace vlfw {
namespace {

// Only A to Z are lowered, so non-ASCII bytes such as UTF-8 pass through unchanged and no locale
// is consulted.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// The extension runs from the last dot of the last path component, dot included.
bool HasImageExtension(std::string_view path) {
  // Only "/" splits components: for "dir.v2/file" the name is "file", which has no dot, so the
  // result is false.
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot != std::string_view::npos && AsciiLower(name.substr(dot)) == ".eraw";
}

bool IsImageFile(const std::string& path, const TFileExists& fileExists) {
  // The predicate is not called for an empty path or one with the wrong extension.
  return !path.empty() && HasImageExtension(path) && fileExists(path);
}

}  // namespace

bool RegularFileExists(const std::string& path) {
  std::error_code ec;
  // With the error_code overload a failed check reads as false and throws nothing.
  return std::filesystem::is_regular_file(PathFromUtf8(path), ec);
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args, const TFileExists& fileExists) {
  struct TSwitch {
    const char* Name;
    bool TCommandLine::*Flag;
  };
  // Matching is on the whole word, so "--autowrite" loses one dash, stays "-autowrite" and sets
  // nothing.
  static constexpr TSwitch kSwitches[] = {
      {"externfirmware", &TCommandLine::ExternalFirmware},
      {"dontcheckcpbl", &TCommandLine::SkipCompatibilityCheck},
      {"autowrite", &TCommandLine::AutoWriteSwitch},
      {"disableftdi", &TCommandLine::DisableFtdiSwitch},
      {"startapp", &TCommandLine::StartAppSwitch},
      {"autoclose", &TCommandLine::AutoCloseSwitch},
      {"usestartloader", &TCommandLine::StartLoaderSwitch},
  };

  TCommandLine result;
  for (const std::string& arg : args) {
    if (arg.empty()) continue;
    const bool prefixed = arg.front() == '/' || arg.front() == '-';
    const std::string stripped = prefixed ? arg.substr(1) : arg;

    // Paths are case-sensitive here and may begin with "/": the text as given comes first.
    if (IsImageFile(arg, fileExists)) {
      result.FirmwareFile = arg;
      result.FileFromCommandLine = true;
    } else if (arg.front() == '-' && IsImageFile(stripped, fileExists)) {
      result.FirmwareFile = stripped;
      result.FileFromCommandLine = true;
    } else if (HasImageExtension(arg)) {
      result.MissingImages.push_back(arg);
    }

    // The switch test runs for every argument, whether or not it was taken as an image.
    const std::string word = AsciiLower(stripped);
    for (const TSwitch& s : kSwitches) {
      if (word == s.Name) result.*(s.Flag) = true;
    }
  }
  // Applied after the loop, so the argument order does not matter.
  if (result.FileFromCommandLine) result.ExternalFirmware = true;
  return result;
}

}  // namespace vlfw
