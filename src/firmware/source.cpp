#include "firmware/source.h"

#include <utility>

#include "platform/files.h"

// Defined by the vlfw_carried object (an .incbin of the container) when the executable links it;
// otherwise these weak references stay null. PE has no undefined weak references: there the
// defaults are weak definitions of an empty image, which the carried object's replace.
extern "C" {
#ifdef _WIN32
__attribute__((weak)) extern const uint8_t vlfw_carried_begin[1] = {0};
__attribute__((weak)) extern const uint64_t vlfw_carried_size = 0;
#else
extern const uint8_t vlfw_carried_begin[] __attribute__((weak));
extern const uint64_t vlfw_carried_size __attribute__((weak));
#endif
}

namespace vlfw {

TImageFile ReadImageFile(const std::filesystem::path& path) {
  TFileContent file = ReadWholeFile(path, kMaxImageFileSize);
  TImageFile result;
  switch (file.Error) {
    case feNone:
      result.Bytes = std::move(file.Bytes);
      break;
    case feNotFound:
    case feFolder:
      result.Error = TReadError::kMissing;
      break;
    case feTooLarge:
      result.Error = TReadError::kTooLarge;
      break;
    case feShortRead:
      result.Error = TReadError::kShortRead;
      break;
    default:
      result.Error = TReadError::kCannotOpen;
      break;
  }
  return result;
}

std::span<const uint8_t> CarriedImage() {
  const uint8_t* begin = vlfw_carried_begin;
  const uint64_t* size = &vlfw_carried_size;
  if (begin == nullptr || size == nullptr) return {};
  return {begin, static_cast<size_t>(*size)};
}

}  // namespace vlfw
