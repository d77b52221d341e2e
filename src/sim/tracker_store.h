#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sim/rig.h"

namespace vlfw::sim {

// A tracker's files in the rig's output folder: its flash image and its request transcript.
// With no folder it keeps nothing. File errors are ignored: the device keeps working.
class TTrackerStore {
 public:
  TTrackerStore(std::string dir, std::string serial);

  // The saved image when the file exists and has exactly `size` bytes.
  bool LoadFlash(std::vector<uint8_t>& flash) const;
  void SaveFlash(const std::vector<uint8_t>& flash);
  void Append(const TTranscriptEntry& entry);

 private:
  std::string dir_;
  std::string serial_;
  std::ofstream transcript_;
};

}  // namespace vlfw::sim
