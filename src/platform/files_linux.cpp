#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/appended_bytes.h"
#include "platform/files.h"

namespace vlfw {
namespace {

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  // The result of close(2); a descriptor already closed counts as closed well.
  bool Close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

TFileError ErrorOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return feNotFound;
    case EISDIR:
      return feFolder;
    case ELOOP:  // O_NOFOLLOW met a link
    case ENXIO:  // a FIFO without a reader, a device without its hardware
    case ENODEV:
      return feNotRegular;
    case EACCES:
    case EPERM:
    case EROFS:
      return feDenied;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return feInUse;
    case EFBIG:
      return feTooLarge;
    default:
      return feFailed;
  }
}

template <typename TStatus>
TStatus Failure(TFileError error, int systemError) {
  TStatus status;
  status.Error = error;
  status.Detail = std::strerror(systemError);
  return status;
}

template <typename TStatus>
TStatus SystemFailure(int systemError) {
  return Failure<TStatus>(ErrorOf(systemError), systemError);
}

// An open file that is not a regular one; no system error names that.
template <typename TStatus>
TStatus NotRegular(mode_t mode) {
  TStatus status;
  status.Error = S_ISDIR(mode) ? feFolder : feNotRegular;
  status.Detail = S_ISDIR(mode) ? std::strerror(EISDIR) : "not a regular file";
  return status;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The whole buffer with as many writes as it takes; false with errno set (EIO for no progress).
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Opens for appending (and reading, when `read`), creating the file when missing; `created`
// tells whether this open did.
int OpenForAppend(const std::filesystem::path& path, bool& created, bool read = false) {
  // O_EXCL tells whether this open created the file. A file removed between the two opens is
  // tried again a few times rather than reported missing.
  const int flags =
      (read ? O_RDWR : O_WRONLY) | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0; attempt < 3; ++attempt) {
    created = true;
    int fd = OpenRetrying(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
    created = false;
    fd = OpenRetrying(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return -1;
}

// Whether a regular file's last byte is something other than a newline.
bool LastLineOpen(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

// Takes back the `written` bytes this descriptor's last append left at the end of the file,
// unless another process appended after them.
void CutBack(int fd, size_t written) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat info {};
  if (end < static_cast<off_t>(written) || ::fstat(fd, &info) != 0 || info.st_size != end) return;
  while (::ftruncate(fd, end - static_cast<off_t>(written)) != 0 && errno == EINTR) {
  }
}

TFileStatus CheckRegular(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return SystemFailure<TFileStatus>(errno);
  if (!S_ISREG(info.st_mode)) return NotRegular<TFileStatus>(info.st_mode);
  return {};
}

}  // namespace

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(text);
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  return path.string();
}

TFileContent ReadWholeFile(const std::filesystem::path& path, uint64_t maxSize) {
  if (path.empty()) return Failure<TFileContent>(feNotFound, ENOENT);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return SystemFailure<TFileContent>(errno);
  if (S_ISDIR(info.st_mode)) return Failure<TFileContent>(feFolder, EISDIR);
  // Non-blocking, so that a FIFO cannot stall the caller.
  const TFd fd(OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) return SystemFailure<TFileContent>(errno);
  if (::fstat(fd.Get(), &info) != 0) return SystemFailure<TFileContent>(errno);
  if (!S_ISREG(info.st_mode)) return NotRegular<TFileContent>(info.st_mode);
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxSize) {
    return Failure<TFileContent>(feTooLarge, EFBIG);
  }
  const size_t size = static_cast<size_t>(info.st_size);
  TFileContent result;
  try {
    result.Bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return Failure<TFileContent>(feTooLarge, ENOMEM);
  }
  size_t done = 0;
  int failure = EIO;  // a file that shrank while it was read ends early without an error
  while (done < size) {
    const ssize_t got = ::read(fd.Get(), result.Bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) failure = errno;
      break;
    }
    done += static_cast<size_t>(got);
  }
  if (done < size) return Failure<TFileContent>(feShortRead, failure);
  return result;
}

TFileStatus AppendToFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         const TAppendOptions& options) {
  bool created = false;
  TFd fd(OpenForAppend(path, created, options.EndLastLine));
  if (fd.Get() < 0) return SystemFailure<TFileStatus>(errno);
  if (TFileStatus regular = CheckRegular(fd.Get()); !regular.Ok()) return regular;

  const bool endLine = !created && options.EndLastLine && LastLineOpen(fd.Get());
  std::vector<uint8_t> joined;
  const std::span<const uint8_t> out =
      AppendedBytes(bytes, created ? options.Header : std::span<const uint8_t>(), endLine, joined);
  ssize_t n = -1;
  do {
    n = ::write(fd.Get(), out.data(), out.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return SystemFailure<TFileStatus>(errno);
  if (static_cast<size_t>(n) != out.size()) {
    CutBack(fd.Get(), static_cast<size_t>(n));
    TFileStatus status;
    status.Error = feFailed;
    status.Detail = "short write";
    return status;
  }
  // A file system that cannot sync (EINVAL) has nothing more to flush.
  if (options.Sync && ::fsync(fd.Get()) != 0 && errno != EINVAL) {
    const int error = errno;
    CutBack(fd.Get(), out.size());
    return SystemFailure<TFileStatus>(error);
  }
  if (!fd.Close()) return SystemFailure<TFileStatus>(errno);
  return {};
}

TFileStatus CheckAppendable(const std::filesystem::path& path) {
  bool created = false;
  const TFd fd(OpenForAppend(path, created));
  if (fd.Get() < 0) return SystemFailure<TFileStatus>(errno);
  return CheckRegular(fd.Get());
}

TFileStatus WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                const TReplaceOptions& options) {
  if (options.KeepReadOnly && ::access(path.c_str(), W_OK) != 0 && errno != ENOENT) {
    return SystemFailure<TFileStatus>(errno);
  }
  std::string temp = path.string() + ".XXXXXX";
  TFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.Get() < 0) return SystemFailure<TFileStatus>(errno);
  // mkstemp makes the file private: give it the replaced file's permissions, or those a new
  // file usually gets.
  mode_t mode = 0;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0644 & ~mask;
  }
  bool ok = ::fchmod(fd.Get(), mode) == 0;
  ok = ok && WriteAll(fd.Get(), bytes);
  ok = ok && ::fsync(fd.Get()) == 0;
  int failure = ok ? 0 : errno;
  if (!fd.Close() && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return SystemFailure<TFileStatus>(failure);
  }
  return {};
}

}  // namespace vlfw
