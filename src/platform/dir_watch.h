#pragma once
#include <functional>
#include <string>

#include "platform/poll_thread.h"

namespace vlfw {

// Watches one folder for entries coming and going (inotify), on its own thread. `onChange` runs
// on that thread, once per batch of events. Destroying the watch stops it; once the destructor
// returns, `onChange` is no longer running.
class TDirWatch {
 public:
  TDirWatch(const std::string& folder, std::function<void()> onChange);
  ~TDirWatch();
  TDirWatch(const TDirWatch&) = delete;
  TDirWatch& operator=(const TDirWatch&) = delete;

  // False when the folder could not be watched: no notifications will come.
  bool Running() const { return thread_.Running(); }

 private:
  std::function<void()> onChange_;
  int inotifyFd_ = -1;
  TPollThread thread_;
};

}  // namespace vlfw
