#include "firmware/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

// Defined by the vlfw_carried object (an .incbin of the container) when the executable links it;
// otherwise these weak references stay null.
extern "C" {
extern const uint8_t vlfw_carried_begin[] __attribute__((weak));
extern const uint64_t vlfw_carried_size __attribute__((weak));
}

namespace vlfw {
namespace {

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

TImageFile ReadImageFile(const std::filesystem::path& path) {
  TImageFile result;
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    result.Error = TReadError::kMissing;
    return result;
  }
  // Non-blocking, so that a FIFO given as the image cannot stall the caller.
  const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    result.Error = TReadError::kCannotOpen;
    return result;
  }
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > kMaxImageFileSize) {
    result.Error = TReadError::kTooLarge;
    return result;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  try {
    result.Bytes.resize(size);
  } catch (const std::bad_alloc&) {
    result.Error = TReadError::kTooLarge;
    return result;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd.get(), result.Bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  if (done < size) {
    result.Bytes.clear();
    result.Error = TReadError::kShortRead;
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
