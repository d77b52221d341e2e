#include "firmware/source.h"

#include <mutex>
#include <utility>

#include "platform/files.h"

// Defined by the vlfw_carried object (an .incbin of the container) when the executable links it;
// otherwise these weak references stay null. PE resolves weak symbols unreliably: there an
// archive member (carried_default_win32.cpp) defines an empty image, which the linker takes only
// when no carried object was linked.
extern "C" {
#ifdef _WIN32
extern const uint8_t vlfw_carried_begin[];
extern const uint64_t vlfw_carried_size;
#else
extern const uint8_t vlfw_carried_begin[] __attribute__((weak));
extern const uint64_t vlfw_carried_size __attribute__((weak));
#endif
}

namespace vlfw {

TImageFile ReadImageFile(const std::filesystem::path& path) {
  // On Windows the file is opened without sharing, so that another program holding it sees it in
  // use. Readers in this process (updates starting at once) take turns instead of refusing each
  // other.
  static std::mutex turns;
  std::unique_lock turn(turns);
  TFileContent file = ReadWholeFile(path, kMaxImageFileSize);
  turn.unlock();
  TImageFile result;
  switch (file.Error) {
    case feNone:
      result.Bytes = std::move(file.Bytes);
      break;
    case feNotFound:
      result.Error = reMissing;
      break;
    case feFolder:
      result.Error = reFolder;
      break;
    case feTooLarge:
      result.Error = reTooLarge;
      break;
    case feShortRead:
      result.Error = reShortRead;
      break;
    default:
      result.Error = reCannotOpen;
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
