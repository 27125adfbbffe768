#include "wave/delay_policy.h"

#include <algorithm>
#include <utility>

void DelayPolicy::Note(std::size_t waiting) {
  min_backlog_ = std::min(min_backlog_, waiting + held_);
  min_waiting_ = std::min(min_waiting_, waiting);
}

std::size_t DelayPolicy::Review(std::size_t waiting) {
  const std::int64_t played = taken_ - static_cast<std::int64_t>(held_);
  const std::int64_t windowPlayed = played - window_start_;
  if (!playing_ || windowPlayed < static_cast<std::int64_t>(window_bytes_)) {
    return 0;
  }
  // The first window starts the sound side (its levels rise from nothing);
  // the second shows where they settle.
  if (!warmed_ || !settled_) {
    if (std::exchange(warmed_, true)) {
      // What stood in the device the whole window is a pile from the start,
      // not part of the level.
      settled_ = true;
      settled_level_ = min_backlog_ - std::min(min_waiting_, min_backlog_);
    }
    StartWindow(waiting + held_);
    return 0;
  }
  // A backlog that fell by half of what played took in little: the rest of a
  // burst, playing out, neither to skip nor to steer by.
  const std::size_t backlog = waiting + held_;
  if (start_backlog_ > backlog &&
      static_cast<std::int64_t>(start_backlog_ - backlog) >= windowPlayed / 2) {
    standing_ = 0;
    StartWindow(backlog);
    return 0;
  }
  // The backlog down to the settled level is the cushion against late
  // blocks: only what stood above it two whole windows goes (a burst of up to
  // two windows' length comes down to the level within them).
  std::size_t above = min_backlog_ > settled_level_ ? min_backlog_ - settled_level_ : 0;
  above -= above % frame_bytes_;
  std::size_t excess = 0;
  if (above > skip_threshold_) {
    excess = std::min(std::exchange(standing_, above), above);
  } else {
    standing_ = 0;
    // Only the small, slow error of clocks apart steers the rate: a stall or
    // a burst is not drift.
    rate_.Update((static_cast<double>(min_backlog_) - static_cast<double>(settled_level_)) /
                     bytes_per_second_,
                 static_cast<double>(windowPlayed) / bytes_per_second_);
  }
  if (excess > 0) {
    standing_ = 0;  // skipped: a new excess must stand two windows again
  }
  StartWindow(backlog > excess ? backlog - excess : 0);
  return excess;
}

void DelayPolicy::Taken(std::size_t bytes, std::size_t waiting) {
  if (bytes > 0 && !playing_) {
    playing_ = true;
    StartWindow(waiting + held_);
  }
  taken_ += static_cast<std::int64_t>(bytes);
}

std::size_t DelayPolicy::Above(std::size_t waiting) const {
  const std::size_t backlog = waiting + held_;
  return settled_ && backlog > settled_level_ ? backlog - settled_level_ : 0;
}

void DelayPolicy::StartWindow(std::size_t backlog) {
  window_start_ = taken_ - static_cast<std::int64_t>(held_);
  start_backlog_ = backlog;
  min_backlog_ = start_backlog_;
  min_waiting_ = backlog > held_ ? backlog - held_ : 0;
}
