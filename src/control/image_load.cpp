/*
 * Loads the image a TImageChoice names into blocks and a version record, taking the carried image,
 * the pinned bytes or a file read from disk. LoadChosenImage frees blocks left from an earlier
 * load, then adds one general load error after whatever ParseChosen logged.
 */
#include "control/image_load.h"

#include "firmware/sha256.h"
#include "firmware/source.h"
#include "platform/files.h"

namespace vlfw {

namespace {

bool ParseChosen(const TImageChoice& choice, TBlockList& blocks, TFirmwareVersion& record,
                 ILog& log, std::string& sha256) {
  // Declared outside the branches because it owns the bytes read from disk, so `bytes` stays valid
  // through parsing and hashing.
  TImageFile file;
  std::span<const uint8_t> bytes;
  if (!choice.External) {
    bytes = CarriedImage();
    if (bytes.empty()) return false;
  } else if (choice.Pinned != nullptr) {
    bytes = *choice.Pinned;
  } else {
    file = ReadImageFile(PathFromUtf8(choice.Path));
    if (file.Error == reMissing) log.LogFormat(lkError, msImageFileNotFound, choice.Path);
    if (file.Error != reNone) return false;
    bytes = file.Bytes;
  }
  // ParseImage copies what it keeps, so the carried and pinned bytes stay untouched.
  if (!ParseImage(bytes.data(), bytes.size(), record, blocks, log)) return false;
  if (choice.WantDigest) sha256 = Sha256Hex(bytes);
  return true;
}

}  // namespace

bool LoadChosenImage(const TImageChoice& choice, TBlockList& blocks, TFirmwareVersion& record,
                     ILog& log, std::string& sha256) {
  if (!blocks.empty()) FreeBlocks(blocks);
  if (ParseChosen(choice, blocks, record, log, sha256)) return true;
  log.LogFormat(lkError, msImageLoadError);
  return false;
}

}  // namespace vlfw
