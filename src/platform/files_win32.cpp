/*
 * Provides the Windows file operations: reading a whole file up to a size limit, appending to a
 * file, checking that a file can be appended to, and replacing a file through a temporary one.
 * Every failure becomes a status through SystemFailure or Failure, which pair a TFileError kind
 * from ErrorOf with a text. THandle owns each handle, so every early return closes it. An append
 * opens the file with append-only access, checks the handle with CheckRegular, and gets the bytes
 * to write from AppendedBytes. When the append fails after writing, CutBack removes what it wrote
 * unless another process has appended since.
 */
#include <windows.h>

#include <atomic>
#include <new>
#include <string>

#include "platform/appended_bytes.h"
#include "platform/files.h"
#include "platform/win32_text.h"

namespace vlfw {
namespace {

// Close marks the handle invalid before closing it, so a second Close or the destructor does
// nothing. It returns CloseHandle's result, so callers can report an error that only shows up at
// close.
class THandle {
 public:
  explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!Valid()) return true;
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Sorts system error codes into the few kinds callers act on. Any code not listed here becomes
// feFailed, and so does ERROR_SUCCESS.
TFileError ErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return feNotFound;
    case ERROR_DIRECTORY:
      return feFolder;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return feDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return feInUse;
    case ERROR_FILE_TOO_LARGE:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return feTooLarge;
    default:
      return feFailed;
  }
}

// TStatus needs a default constructor and Error and Detail members. Success is returned as a
// default-constructed status ({}).
template <typename TStatus>
TStatus Failure(TFileError error, const std::string& detail) {
  TStatus status;
  status.Error = error;
  status.Detail = detail;
  return status;
}

template <typename TStatus>
TStatus SystemFailure(DWORD error) {
  return Failure<TStatus>(ErrorOf(error), SystemErrorText(error));
}

// A folder, a link or anything but a file on a disk.
template <typename TStatus>
TStatus CheckRegular(HANDLE file) {
  // This check turns away pipes, consoles and character devices. A folder or a reparse point
  // opened with FILE_FLAG_OPEN_REPARSE_POINT still counts as a disk file, so the attribute checks
  // below are also needed.
  if (GetFileType(file) != FILE_TYPE_DISK) return Failure<TStatus>(feNotRegular, "not a file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return SystemFailure<TStatus>(GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Failure<TStatus>(feFolder, SystemErrorText(ERROR_DIRECTORY));
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return Failure<TStatus>(feNotRegular, "a link");
  }
  return {};
}

// Opens for appending (and reading, when `read`), creating the file when missing; `created`
// tells whether this open did. Links are not followed; others may read and append at the same
// time.
HANDLE OpenForAppend(const std::filesystem::path& path, bool& created, bool read = false) {
  // The share flags let other processes read, append, rename or delete the file while this handle
  // is open.
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  // Without FILE_WRITE_DATA every write goes to the end of the file, whoever else appends.
  const DWORD access =
      FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE | (read ? FILE_READ_DATA : 0);
  // CREATE_NEW is tried first because it tells reliably whether this call made the file, which
  // decides whether the header gets written. The file can be deleted between the two calls, so the
  // pair is retried up to three times. After the third round the last error is still
  // ERROR_FILE_NOT_FOUND.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Set before each attempt, so it matches whichever call returned.
    created = true;
    HANDLE file = CreateFileW(path.c_str(), access, kShare, nullptr, CREATE_NEW, kFlags, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    created = false;
    file = CreateFileW(path.c_str(), access, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Whether a regular file's last byte is something other than a newline.
bool LastLineOpen(HANDLE file) {
  LARGE_INTEGER size{};
  // An empty file, or one whose size cannot be read, counts as closed, so no newline is added.
  // Reading the last byte needs FILE_READ_DATA, which OpenForAppend grants only when `read` is
  // set.
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0) return false;
  OVERLAPPED at{};
  // The offset is split into its low and high 32 bits. For a 10-byte file, the byte read is the
  // one at offset 9.
  at.Offset = static_cast<DWORD>(size.QuadPart - 1);
  at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
  char last = '\n';
  DWORD got = 0;
  return ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n';
}

// Takes back the `written` bytes an append left at the end of the file that was `before` long,
// unless another process appended after them. The appending handle may not set the file's end,
// so a second one does.
void CutBack(const std::filesystem::path& path, HANDLE appended, int64_t before, size_t written) {
  LARGE_INTEGER size{};
  // The bytes are cut only when the size is exactly before + written. For example, with before 100
  // and 20 bytes written, the file is cut back to 100 only when it is 120 long. Any other size
  // means someone else appended, and cutting would drop their bytes.
  if (!GetFileSizeEx(appended, &size) || size.QuadPart != before + static_cast<int64_t>(written)) {
    return;
  }
  THandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) return;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = before;
  // The result is ignored: this is a best-effort cleanup on a path that is already failing.
  SetFileInformationByHandle(file.Get(), FileEndOfFileInfo, &end, sizeof end);
}

// WriteFile takes a DWORD count, so the bytes go out in chunks of at most 1 GiB. A call that
// succeeds but writes 0 bytes counts as failure with ERROR_WRITE_FAULT, so the loop cannot spin
// and callers still get an error code.
bool WriteAll(HANDLE file, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(WideFromUtf8(text));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  return Utf8FromWide(path.wstring());
}

// The image is opened with no sharing, as the original loader opened it: a file another program
// holds open gives feInUse, and nobody can change it while it is read.
TFileContent ReadWholeFile(const std::filesystem::path& path, uint64_t maxSize) {
  // An empty path is reported as not found and never reaches CreateFileW.
  if (path.empty()) return SystemFailure<TFileContent>(ERROR_FILE_NOT_FOUND);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemFailure<TFileContent>(GetLastError());
  // Checking before the open reports a folder as feFolder, instead of the access error CreateFileW
  // gives for a folder.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Failure<TFileContent>(feFolder, SystemErrorText(ERROR_DIRECTORY));
  }
  THandle file(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) return SystemFailure<TFileContent>(GetLastError());
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
    return Failure<TFileContent>(feNotRegular, "not a file");
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size)) return SystemFailure<TFileContent>(GetLastError());
  // The size limit is checked before anything is allocated.
  if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > maxSize) {
    return Failure<TFileContent>(feTooLarge, SystemErrorText(ERROR_FILE_TOO_LARGE));
  }
  TFileContent result;
  try {
    result.Bytes.resize(static_cast<size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    return Failure<TFileContent>(feTooLarge, SystemErrorText(ERROR_NOT_ENOUGH_MEMORY));
  }
  size_t done = 0;
  DWORD failure = ERROR_HANDLE_EOF;  // a file that shrank while it was read ends early
  // The read runs in chunks of at most 1 GiB. A read that returns 0 bytes means the file ended
  // early, which leaves `done` short and `failure` at ERROR_HANDLE_EOF.
  while (done < result.Bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(result.Bytes.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.Get(), result.Bytes.data() + done, chunk, &got, nullptr)) {
      failure = GetLastError();
      break;
    }
    if (got == 0) break;
    done += got;
  }
  if (done < result.Bytes.size()) {
    return Failure<TFileContent>(feShortRead, SystemErrorText(failure));
  }
  return result;
}

TFileStatus AppendToFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         const TAppendOptions& options) {
  if (path.empty()) return SystemFailure<TFileStatus>(ERROR_FILE_NOT_FOUND);
  bool created = false;
  // Read access is asked for only when the last line may need ending.
  THandle file(OpenForAppend(path, created, options.EndLastLine));
  if (!file.Valid()) return SystemFailure<TFileStatus>(GetLastError());
  if (TFileStatus regular = CheckRegular<TFileStatus>(file.Get()); !regular.Ok()) return regular;
  // A file this call created has no last line to end; it gets options.Header instead.
  const bool endLine = !created && options.EndLastLine && LastLineOpen(file.Get());
  std::vector<uint8_t> joined;
  const std::span<const uint8_t> out =
      AppendedBytes(bytes, created ? options.Header : std::span<const uint8_t>(), endLine, joined);
  // One WriteFile on a handle opened for appending only: the system appends it whole.
  DWORD written = 0;
  // The bytes are refused rather than split, because splitting them would lose the single whole
  // append.
  if (out.size() > 0xFFFFFFFFu) return Failure<TFileStatus>(feTooLarge, "too large");
  LARGE_INTEGER before{};
  // The size before the write tells CutBack where to cut.
  GetFileSizeEx(file.Get(), &before);
  if (!WriteFile(file.Get(), out.data(), static_cast<DWORD>(out.size()), &written, nullptr)) {
    const DWORD error = GetLastError();
    CutBack(path, file.Get(), before.QuadPart, written);
    return SystemFailure<TFileStatus>(error);
  }
  if (written != out.size()) {
    CutBack(path, file.Get(), before.QuadPart, written);
    return Failure<TFileStatus>(feFailed, "short write");
  }
  // A failed flush also takes the bytes back. The caller then sees a failure with nothing added,
  // as long as no one else appended meanwhile.
  if (options.Sync && !FlushFileBuffers(file.Get())) {
    const DWORD error = GetLastError();
    CutBack(path, file.Get(), before.QuadPart, written);
    return SystemFailure<TFileStatus>(error);
  }
  // A close error is reported as failure even though the bytes were written.
  if (!file.Close()) return SystemFailure<TFileStatus>(GetLastError());
  return {};
}

TFileStatus CheckAppendable(const std::filesystem::path& path) {
  if (path.empty()) return SystemFailure<TFileStatus>(ERROR_FILE_NOT_FOUND);
  bool created = false;
  // OpenForAppend creates the file when it is missing, so a check can leave an empty file behind.
  const THandle file(OpenForAppend(path, created));
  if (!file.Valid()) return SystemFailure<TFileStatus>(GetLastError());
  return CheckRegular<TFileStatus>(file.Get());
}

TFileStatus WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                const TReplaceOptions& options) {
  if (path.empty()) return SystemFailure<TFileStatus>(ERROR_FILE_NOT_FOUND);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A read-only target is refused with ERROR_ACCESS_DENIED (feDenied) before any temporary file is
  // made.
  if (options.KeepReadOnly && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY)) {
    return SystemFailure<TFileStatus>(ERROR_ACCESS_DENIED);
  }
  // A temporary file beside the target, named for this process and call.
  static std::atomic<unsigned> serial{0};
  std::filesystem::path temp = path;
  temp +=
      L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(++serial) + L".tmp";
  // CREATE_NEW never overwrites an existing file that happens to have this name.
  THandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return SystemFailure<TFileStatus>(GetLastError());
  // The data is flushed before the rename, so the target's name never points at content that has
  // not reached the disk.
  bool ok = WriteAll(file.Get(), bytes) && FlushFileBuffers(file.Get());
  DWORD failure = ok ? ERROR_SUCCESS : GetLastError();
  // A close error is recorded only when nothing failed before it, so the first error is the one
  // reported.
  if (!file.Close() && ok) {
    ok = false;
    failure = GetLastError();
  }
  // MOVEFILE_REPLACE_EXISTING lets the rename replace the target. MOVEFILE_WRITE_THROUGH makes the
  // call return only after the move is flushed.
  if (ok && !MoveFileExW(temp.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    failure = GetLastError();
  }
  if (!ok) {
    // On any failure the temporary file is deleted and the target is left untouched.
    DeleteFileW(temp.c_str());
    return SystemFailure<TFileStatus>(failure);
  }
  return {};
}

}  // namespace vlfw
