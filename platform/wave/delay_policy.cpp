#include "wave/delay_policy.h"

#include <algorithm>

void DelayPolicy::Note(std::size_t queued) {
  min_backlog_ = std::min(min_backlog_, queued + held_);
  min_queued_ = std::min(min_queued_, queued);
  min_held_ = std::min(min_held_, held_);
}

std::size_t DelayPolicy::Review(std::size_t queued) {
  const std::int64_t played = taken_ - static_cast<std::int64_t>(held_);
  if (!playing_ || played - window_start_ < static_cast<std::int64_t>(window_bytes_)) {
    return 0;
  }
  if (!settled_) {
    settled_ = true;
    settled_level_ = min_held_;
  }
  // Only what stood in the queue the whole window can go, and never below the
  // settled level: what the sound side holds is its cushion against late blocks.
  std::size_t excess =
      min_backlog_ > settled_level_ ? std::min(min_backlog_ - settled_level_, min_queued_) : 0;
  excess -= excess % frame_bytes_;
  if (excess <= skip_threshold_) {
    excess = 0;
  }
  StartWindow(queued - excess);
  return excess;
}

void DelayPolicy::Taken(std::size_t bytes, std::size_t queued) {
  if (bytes > 0 && !playing_) {
    playing_ = true;
    StartWindow(queued);
  }
  taken_ += static_cast<std::int64_t>(bytes);
}

void DelayPolicy::StartWindow(std::size_t queued) {
  window_start_ = taken_ - static_cast<std::int64_t>(held_);
  min_backlog_ = queued + held_;
  min_queued_ = queued;
  min_held_ = held_;
}
