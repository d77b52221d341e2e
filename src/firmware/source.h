#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "firmware/image.h"

namespace vlfw {

// Why an image file could not be read.
enum TReadError : int {
  reNone,
  reMissing,     // no such file (also an empty path)
  reFolder,      // a folder, not a file
  reCannotOpen,  // exists but cannot be opened for reading, or is no regular file
  reShortRead,   // fewer bytes could be read than the file's size
  reTooLarge,    // above kMaxImageFileSize (no container is that big) or beyond memory
};

// The largest container that could load: the longest header (version and date texts of 65,535
// bytes each, the address pair) and a data part at the block limit (2 MiB). A larger file is
// refused by its size, before a byte of it is read.
inline constexpr uint64_t kMaxContainerHeader = 8 + 0xFFFF + 2 + 0xFFFF + 8;
inline constexpr uint64_t kMaxImageFileSize = kMaxBlockSize + kMaxContainerHeader;

struct TImageFile {
  TReadError Error = reNone;
  std::vector<uint8_t> Bytes;  // the whole file when Error is reNone (may be empty)
};

// Reads a whole image file into memory. Never throws. Threads of one process take turns.
TImageFile ReadImageFile(const std::filesystem::path& path);

// The container linked into the executable (the vlfw_carried object library); empty when the
// executable carries none.
std::span<const uint8_t> CarriedImage();

}  // namespace vlfw
