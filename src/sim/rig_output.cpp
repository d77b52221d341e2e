/*
 * Builds output file paths in a folder from a serial number, with each character outside letters,
 * digits, '_' and '-' turned into '_', so no serial can reach outside that folder.
 */
#include "sim/rig_output.h"

namespace vlfw::sim {

std::string FileStem(std::string_view serial) {
  std::string stem(serial);
  for (char& c : stem) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) c = '_';
  }
  // An empty serial becomes "_", so a path never ends in a bare extension.
  return stem.empty() ? "_" : stem;
}

std::string FlashPath(const std::string& dir, std::string_view serial) {
  return dir + "/" + FileStem(serial) + ".flash";
}

std::string TranscriptPath(const std::string& dir, std::string_view serial) {
  return dir + "/" + FileStem(serial) + ".jsonl";
}

}  // namespace vlfw::sim
