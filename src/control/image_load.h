#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/image.h"
#include "log/log.h"

namespace vlfw {

// Which image a load takes, copied from the controller's settings on the main thread, so that a
// worker can read and parse it on its own thread.
struct TImageChoice {
  bool External = false;  // the file named in Path, else the image carried in the executable
  std::string Path;       // UTF-8
  // Bytes read once and parsed instead of the file (vlfw). Set before any worker runs and never
  // changed while one does.
  const std::vector<uint8_t>* Pinned = nullptr;
  bool WantDigest = false;  // the report needs the image's SHA-256
};

// Reads and parses the chosen image on the calling thread. On failure it logs why to `log` and
// returns false; with WantDigest it sets `sha256` to the hex digest of the loaded bytes. Throws
// TBlockTooBig as ParseImage does.
bool LoadChosenImage(const TImageChoice& choice, TBlockList& blocks, TFirmwareVersion& record,
                     ILog& log, std::string& sha256);

}  // namespace vlfw
