/*
 * Keeps one tracker's flash image and request transcript in a folder; with an empty folder name
 * every operation does nothing. The constructor creates the folder and opens the transcript once
 * in append mode, so Append only writes and flushes. LoadFlash and SaveFlash open the image file
 * on each call. File names come from FlashPath and TranscriptPath for the folder and serial.
 */
#include "sim/tracker_store.h"

#include <cstdio>
#include <filesystem>

#include "platform/files.h"

namespace vlfw::sim {

TTrackerStore::TTrackerStore(std::string dir, std::string serial)
    : dir_(std::move(dir)), serial_(std::move(serial)) {
  if (dir_.empty()) return;
  std::error_code ec;
  // The error_code overload does not throw. If the folder cannot be made, the transcript fails to
  // open and Append then does nothing.
  std::filesystem::create_directories(PathFromUtf8(dir_), ec);
  transcript_.open(PathFromUtf8(TranscriptPath(dir_, serial_)), std::ios::binary | std::ios::app);
}

bool TTrackerStore::LoadFlash(std::vector<uint8_t>& flash) const {
  if (dir_.empty()) return false;
  std::ifstream in(PathFromUtf8(FlashPath(dir_, serial_)), std::ios::binary);
  if (!in) return false;
  // Reads into a scratch buffer sized like the caller's flash, so a short or long file leaves
  // `flash` as it was.
  std::vector<uint8_t> bytes(flash.size());
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A byte still left after the expected size means the file is longer than the image, and it is
  // rejected.
  if (static_cast<size_t>(in.gcount()) != bytes.size() || in.peek() != EOF) return false;
  flash = std::move(bytes);
  return true;
}

void TTrackerStore::SaveFlash(const std::vector<uint8_t>& flash) {
  if (dir_.empty()) return;
  // Written aside and renamed, so a reader never sees half an image.
  const std::filesystem::path path = PathFromUtf8(FlashPath(dir_, serial_));
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash.data()),
              static_cast<std::streamsize>(flash.size()));
    // If writing fails, the old image stays in place because the rename is never reached.
    if (!out.flush()) return;
  }
  std::error_code ec;
  // A failed rename is ignored and leaves the previous image.
  std::filesystem::rename(temp, path, ec);
}

void TTrackerStore::Append(const TTranscriptEntry& entry) {
  if (!transcript_.is_open()) return;
  transcript_ << TranscriptLine(entry) << '\n';
  // Flushed line by line so each request is in the file at once.
  transcript_.flush();
}

}  // namespace vlfw::sim
