#pragma once
// Runs a piece of a test as an unprivileged user: root opens and writes any file, so a test of
// what a denied user meets forks a child that first drops to nobody (when it is root at all).
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/process.h"

namespace vlfw::test {

// The exit code of a child that could not become nobody.
constexpr int kCannotDropPrivileges = 100;

// Runs `body` in a forked child as nobody and gives the child's exit code: `body`'s result, or
// kCannotDropPrivileges; -1 when no child could be made. `what` names the wait for the safety net.
inline int RunUnprivileged(const std::function<int()>& body, const std::string& what) {
  constexpr uid_t kNobody = 65534;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(kCannotDropPrivileges);
    }
    _exit(body());
  }
  return WaitForExit(child, DeadlineIn(kChildSafetyNetMs), what);
}

}  // namespace vlfw::test
