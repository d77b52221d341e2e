#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlfw {

// Why a file could not be read or written.
enum TFileError : int {
  feNone,
  feNotFound,    // no such file, an empty path, or a folder on the way is missing
  feFolder,      // the path names a folder
  feNotRegular,  // a link (where links are refused), FIFO, device or socket
  feDenied,      // no permission, or a read-only file system
  feInUse,       // busy: locked or held by another program
  feTooLarge,    // above the caller's cap, or beyond memory
  feShortRead,   // fewer bytes could be read than the file's size
  feFailed,      // anything else (disk full, an I/O error, a short write)
};

// A path from UTF-8 text (arguments, settings, the window's file box). Windows keeps paths as
// UTF-16, and a plain std::string would be read in the ANSI code page there.
std::filesystem::path PathFromUtf8(std::string_view text);
// A path as UTF-8 text (for messages and the text-taking calls), whatever the system's code page.
std::string Utf8FromPath(const std::filesystem::path& path);

struct TFileStatus {
  TFileError Error = feNone;
  std::string Detail;  // the system's reason for a failure, for the user; empty on success
  bool Ok() const { return Error == feNone; }
};

struct TFileContent : TFileStatus {
  std::vector<uint8_t> Bytes;  // the whole file when Ok() (may be empty)
};

// Reads a whole regular file of at most maxSize bytes (links are followed). Never waits for a
// FIFO's writer and never throws. On Windows the file is opened with no sharing: one that another
// program holds open gives feInUse.
TFileContent ReadWholeFile(const std::filesystem::path& path, uint64_t maxSize);

struct TAppendOptions {
  // Written before the bytes, in the same write, when this call created the file.
  std::span<const uint8_t> Header;
  // Flush the file to the disk after the write.
  bool Sync = false;
  // A file whose last line lacks its end gets a newline first, in the same write, so that the
  // bytes start a line of their own.
  bool EndLastLine = false;
};

// Appends to a regular file, creating it (0644 less the umask) when missing. A link is never
// followed and a FIFO never waited for. The bytes go out in one write, so that processes
// appending to one shared file never interleave their records. They go out whole or not at all:
// after a short write or a failed flush the file is cut back to its old length (unless another
// process appended since).
TFileStatus AppendToFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         const TAppendOptions& options = {});

// Opens the file as AppendToFile would (creating it empty), to refuse a path before any work
// depends on it.
TFileStatus CheckAppendable(const std::filesystem::path& path);

// Replaces the file's contents all at once: the bytes go to a temporary file beside it, which is
// flushed to the disk and renamed over the path, so that a reader or a crash sees the old
// contents or the new, never a part. A replaced file keeps its permissions; a new one gets 0644
// less the umask. The temporary file is removed on failure.
struct TReplaceOptions {
  // Refuse (kDenied) to replace a file that this process may not write, as an in-place write
  // would, although the folder would allow the rename.
  bool KeepReadOnly = false;
};
TFileStatus WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                const TReplaceOptions& options = {});

}  // namespace vlfw
