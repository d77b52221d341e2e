#pragma once
#include <string>
#include <string_view>

namespace vlfw::sim {

// Output files: the serial number with every character outside [A-Za-z0-9_-] made '_'.
std::string FileStem(std::string_view serial);
std::string FlashPath(const std::string& dir, std::string_view serial);
std::string TranscriptPath(const std::string& dir, std::string_view serial);

}  // namespace vlfw::sim
