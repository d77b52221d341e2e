/*
 * Keeps the newest log lines in a ring of parallel text and kind vectors that grow up to the
 * capacity, then reuse slots counted from head_. Append runs Plan, DropOldest and AddNewest in
 * that order. Calling them separately lets a front end report removals before insertions.
 */
#include "window/log_ring.h"

#include <algorithm>

namespace vlfw {

TLogRing::TLogRing(size_t capacity) : capacity_(std::max<size_t>(1, capacity)) {}

TLogRing::TPlan TLogRing::Plan(size_t count) const {
  TPlan plan;
  plan.Skip = count > capacity_ ? count - capacity_ : 0;
  plan.Adding = count - plan.Skip;
  // Example: with capacity 5, 4 lines held and 3 added, Skip is 0, Adding is 3 and Dropped is 2.
  plan.Dropped = count_ + plan.Adding > capacity_ ? count_ + plan.Adding - capacity_ : 0;
  return plan;
}

void TLogRing::DropOldest(size_t count) {
  count = std::min(count, count_);
  head_ = (head_ + count) % capacity_;
  count_ -= count;
}

void TLogRing::AddNewest(std::vector<TLogLine>& lines, size_t skip) {
  for (size_t i = skip; i < lines.size() && count_ < capacity_; ++i) {
    TLogLine& line = lines[i];
    widest_ = std::max(widest_, line.Text.size());
    const size_t slot = Slot(count_);
    const auto kind = static_cast<uint8_t>(NormaliseKind(line.Kind));
    // A slot equal to the vector's size is the next unused one and is appended; other slots reuse
    // stored strings.
    if (slot == text_.size()) {
      text_.push_back(std::move(line.Text));
      kind_.push_back(kind);
    } else {
      text_[slot] = std::move(line.Text);
      kind_[slot] = kind;
    }
    ++count_;
  }
}

size_t TLogRing::Append(std::vector<TLogLine>& lines) {
  const TPlan plan = Plan(lines.size());
  DropOldest(plan.Dropped);
  AddNewest(lines, plan.Skip);
  return plan.Dropped;
}

std::string TLogRing::Join(const std::vector<size_t>& rows) const {
  std::string text;
  for (const size_t row : rows) {
    if (row >= count_) continue;
    if (!text.empty()) text += '\n';
    text += Text(row);
  }
  return text;
}

}  // namespace vlfw
