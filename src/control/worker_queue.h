#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"

namespace vlfw {

struct TDevEntry;

// What workers hand to the main thread without waiting for it to be shown: log lines in the order
// they were produced (one queue for every worker), and each device's latest progress. The first
// item put into an idle queue asks its caller to post one drain to the main thread; the drain
// takes everything queued so far. A queue filled to half asks once more, for a drain without
// delay (Crowded). A full queue makes the worker wait for the next drain, so a flooding worker
// slows down instead of growing the queue without end.
class TWorkerQueue {
 public:
  struct TLine {
    TLogKind Kind = lkNormal;
    int32_t Device = 0;
    std::string Text;
  };
  using TProgress = std::pair<const TDevEntry*, int>;  // the device record, compared only

  static constexpr size_t kDefaultCapacity = 4096;

  explicit TWorkerQueue(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // Worker side. Each returns true when the caller must post a drain.
  bool PushLine(TLogKind kind, int32_t device, std::string text);
  bool SetProgress(const TDevEntry* entry, int percent);

  // At least half full: the main thread should drain now rather than at its next frame.
  bool Crowded();

  // Main-thread side: moves out every queued line (oldest first) and the latest progress of each
  // device; wakes workers waiting for room.
  void Take(std::vector<TLine>& lines, std::vector<TProgress>& progress);

 private:
  bool MarkPending();

  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<TLine> lines_;
  std::vector<TProgress> progress_;
  bool drainPosted_ = false;
  bool crowdedPosted_ = false;
};

}  // namespace vlfw
