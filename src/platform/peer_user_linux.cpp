/*
 * Checks that another end belongs to the same user by comparing the effective uid with the peer's
 * SO_PEERCRED credentials, or with a socket file's owner. That owner is read with lstat, so a link
 * fails.
 */
#include "platform/peer_user.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlfw {

bool PeerIsCurrentUser(int socketFd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == geteuid();
}

bool IsOwnSocket(const std::filesystem::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == geteuid();
}

}  // namespace vlfw
