#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/log.h"

namespace vlfw {

// One line of the log pane: its text as the controller made it (UTF-8) and its kind.
struct TLogLine {
  TLogKind Kind = lkNormal;
  std::string Text;
};

// The log pane's lines, for every front end: a ring of the newest lines, oldest first. Adding
// past the bound drops the oldest. A front end that tells its list about removals and
// insertions plans an addition first, then drops and adds in its steps. Main thread only.
class TLogRing {
 public:
  static constexpr size_t kMaxLines = 100000;

  // What adding `count` lines does: the first `Skip` of them are never shown (a batch longer
  // than the bound keeps its newest), `Adding` are added, and the oldest `Dropped` go first.
  struct TPlan {
    size_t Skip = 0;
    size_t Adding = 0;
    size_t Dropped = 0;
  };

  explicit TLogRing(size_t capacity = kMaxLines);

  TPlan Plan(size_t count) const;
  void DropOldest(size_t count);
  // Adds lines[skip..] at the end (their texts are moved); there must be room for them.
  void AddNewest(std::vector<TLogLine>& lines, size_t skip);
  // Plans, drops and adds in one; returns how many of the oldest lines went.
  size_t Append(std::vector<TLogLine>& lines);

  size_t Count() const { return count_; }
  size_t Capacity() const { return capacity_; }
  const std::string& Text(size_t row) const { return text_[Slot(row)]; }
  TLogKind Kind(size_t row) const { return static_cast<TLogKind>(kind_[Slot(row)]); }
  // Longest line so far, in bytes.
  size_t WidestLine() const { return widest_; }
  // The rows given (oldest first, as a selection gives them), one a line, for the clipboard.
  std::string Join(const std::vector<size_t>& rows) const;

 private:
  size_t Slot(size_t row) const { return (head_ + row) % capacity_; }

  size_t capacity_;
  std::vector<std::string> text_;
  std::vector<uint8_t> kind_;
  size_t head_ = 0;
  size_t count_ = 0;
  size_t widest_ = 0;
};

}  // namespace vlfw
