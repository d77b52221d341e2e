#pragma once
#include <filesystem>

namespace vlfw {

// The window's hand-over socket lies in the per-user runtime folder, or in the shared temp folder
// when there is none: both ends check that the other is the same user.

// The process at the other end of a connected local socket runs as this process's user.
bool PeerIsCurrentUser(int socketFd);

// `path` is a socket (not a link to one) owned by this process's user.
bool IsOwnSocket(const std::filesystem::path& path);

}  // namespace vlfw
