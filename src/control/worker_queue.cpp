/*
 * Hands log lines and per-device progress from worker threads to the main thread under one mutex.
 * Each worker call returns whether it must post a drain, and Take, run by that drain, empties
 * everything and re-arms both requests.
 */
#include "control/worker_queue.h"

#include <algorithm>

namespace vlfw {

// Caller holds mutex_. Only the first item after a Take asks for a post, so many pushes between
// drains cost one post.
bool TWorkerQueue::MarkPending() {
  if (drainPosted_) return false;
  drainPosted_ = true;
  return true;
}

bool TWorkerQueue::PushLine(TLogKind kind, int32_t device, std::string text) {
  std::unique_lock lock(mutex_);
  // While the queue is full a drain is pending (it was posted with its first line).
  room_.wait(lock, [&] { return lines_.size() < capacity_; });
  lines_.push_back({kind, device, std::move(text)});
  // With the default capacity of 4096 the 2048th queued line asks for the extra, immediate drain;
  // it also sets drainPosted_, so no ordinary post follows.
  if (!crowdedPosted_ && lines_.size() >= capacity_ / 2) {
    crowdedPosted_ = true;
    drainPosted_ = true;
    return true;
  }
  return MarkPending();
}

bool TWorkerQueue::Crowded() {
  std::lock_guard lock(mutex_);
  return lines_.size() >= capacity_ / 2;
}

bool TWorkerQueue::SetProgress(const TDevEntry* entry, int percent) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(progress_.begin(), progress_.end(),
                         [&](const TProgress& p) { return p.first == entry; });
  if (it != progress_.end()) {
    it->second = percent;
    return false;
  }
  progress_.emplace_back(entry, percent);
  return MarkPending();
}

void TWorkerQueue::Take(std::vector<TLine>& lines, std::vector<TProgress>& progress) {
  {
    std::lock_guard lock(mutex_);
    lines.assign(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
    lines_.clear();
    progress.swap(progress_);
    progress_.clear();
    // Reset together so the next item after this drain asks for a post again.
    drainPosted_ = false;
    crowdedPosted_ = false;
  }
  // Notified after the lock is released, so woken workers can take the mutex at once.
  room_.notify_all();
}

}  // namespace vlfw
