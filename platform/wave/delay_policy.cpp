#include "wave/delay_policy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

void DelayPolicy::Note(std::size_t waiting) {
  const std::size_t backlog = waiting + held_;
  // A stall's worth arrived at once (and while nothing plays, it goes on
  // piling up): what of it still stands after a window goes; what drains at
  // the playing rate, a burst, is left to play.
  if (playing_ && (backlog > min_backlog_ + jump_bytes_ || (piling_ && backlog > start_backlog_))) {
    StartWindow(backlog);
    stood_ = settled_;
    piling_ = true;
    stall_windows_ = kWindowsAfterStall;
    extended_ = false;
    return;
  }
  min_backlog_ = std::min(min_backlog_, backlog);
  min_waiting_ = std::min(min_waiting_, waiting);
}

std::size_t DelayPolicy::Review(std::size_t waiting) {
  const std::int64_t played = Played();
  const std::int64_t windowPlayed = played - window_start_;
  if (!playing_ || windowPlayed < static_cast<std::int64_t>(window_bytes_)) {
    return 0;
  }
  // What a skip still owed goes no further than its window: the window after
  // shows what it left, and the sound side may have played the rest out.
  owed_ = 0;
  // The first window starts the sound side (its levels rise from nothing);
  // the second shows where they settle.
  if (!settled_) {
    if (std::exchange(warmed_, true)) {
      // What stood in the device the whole window is a pile from the start,
      // not part of the level.
      settled_ = true;
      SetLevel(min_backlog_ - std::min(min_waiting_, min_backlog_));
    }
    StartWindow(waiting + held_);
    return 0;
  }
  // A backlog that fell by half of what played took in little: the rest of a
  // burst, playing out, neither to skip nor to steer by.
  const std::size_t backlog = waiting + held_;
  if (start_backlog_ > backlog &&
      static_cast<std::int64_t>(start_backlog_ - backlog) >= windowPlayed / 2) {
    stood_ = false;
    off_windows_ = 0;
    StartWindow(backlog);
    return 0;
  }
  // The backlog down to the settled level is the cushion against late
  // blocks: only what stood above it two whole windows running goes (a burst
  // of up to two windows' length comes down to the level within them), as
  // much as stood the second; after a skip, what still stands a window (held
  // by the sound side, or still arriving) goes at once.
  std::size_t above = min_backlog_ > settled_level_ ? min_backlog_ - settled_level_ : 0;
  above -= above % frame_bytes_;
  // What stood in the device all window is spare. What the sound side holds
  // above the level goes too, in the windows after a stall (a jump, or the
  // stream running dry): its lateness ends up there. Otherwise that part may be
  // the sound side's own (a sink whose latency creeps, or a cushion a hiccup
  // left that the next one needs), and cutting into it runs the stream dry,
  // again and again.
  const std::size_t spare = min_waiting_ - min_waiting_ % frame_bytes_;
  const std::size_t skippable = stall_windows_ > 0 ? above : std::min(above, spare);
  stall_windows_ -= stall_windows_ > 0 ? 1 : 0;
  std::size_t excess = 0;
  if (above > skip_threshold_) {
    excess = std::exchange(stood_, true) && skippable > skip_threshold_ ? skippable : 0;
  } else {
    stood_ = false;
  }
  // Only the small, slow error of clocks apart steers the rate: a stall, a
  // burst or a sound side whose level jumps about is not drift.
  const double error = static_cast<double>(min_backlog_) - static_cast<double>(settled_level_);
  if (std::abs(error) <= static_cast<double>(skip_threshold_)) {
    off_windows_ = 0;
    rate_.Update(SteadyError(error) / bytes_per_second_,
                 static_cast<double>(windowPlayed) / bytes_per_second_);
  } else if (excess == 0) {
    // What the sound side took to holding, with no stall and no shortfall of
    // its own before it (a server whose queue wanders up), is delay: played
    // away a little faster until it is gone. Should the sound side need it
    // after all, it runs dry, and the level follows what it holds after that.
    // Below the level it is played a little slower until it is back, while
    // the level follows it down if it stands there (never past the least the
    // sound side needs): a rate left draining would take it on down to
    // running dry.
    const bool follows = error > 0 ? FollowsUp(played) : settled_level_ > least_level_;
    if (error < 0 || !follows) {
      rate_.Drain(SteadyError(error) / bytes_per_second_);
    }
    if (follows) {
      StoodOff();
    } else {
      off_windows_ = 0;
    }
  } else {
    off_windows_ = 0;
  }
  if (excess > 0) {
    // Errors measured before the skip were of what it took away.
    error_count_ = 0;
    // Only what was cut from what the sound side holds can have cut into the
    // cushion it needs.
    last_cut_ = excess - std::min(excess, spare);
    skipped_at_ = played;
    // What a stall left with the sound side may take two skips: the window
    // after a skip may take the rest too (a window's lowest can miss it while
    // the levels beat, and the sound side may refill part of what was cut);
    // once a stall only: a sound side that refills to a level of its own above
    // ours would otherwise be cut every window.
    if (last_cut_ > 0 && stall_windows_ == 0 && !extended_) {
      stall_windows_ = 1;
      extended_ = true;
    }
  }
  StartWindow(backlog > excess ? backlog - excess : 0);
  owed_ = excess;
  return excess;
}

void DelayPolicy::Taken(std::size_t bytes, std::size_t waiting) {
  if (bytes > 0 && !playing_) {
    playing_ = true;
    StartWindow(waiting + held_);
  }
  piling_ = piling_ && bytes == 0;
  taken_ += static_cast<std::int64_t>(bytes);
}

double DelayPolicy::SteadyError(double error) {
  errors_[error_count_ % errors_.size()] = error;
  ++error_count_;
  std::array<double, kSteeringWindows> recent = errors_;
  const std::size_t count = std::min(error_count_, recent.size());
  const auto middle = recent.begin() + static_cast<std::ptrdiff_t>(count / 2);
  std::nth_element(recent.begin(), middle, recent.begin() + static_cast<std::ptrdiff_t>(count));
  return *middle;
}

void DelayPolicy::StoodOff() {
  const bool steady =
      off_windows_ > 0 &&
      std::max(off_highest_, min_backlog_) - std::min(off_lowest_, min_backlog_) <= skip_threshold_;
  off_lowest_ = steady ? std::min(off_lowest_, min_backlog_) : min_backlog_;
  off_highest_ = steady ? std::max(off_highest_, min_backlog_) : min_backlog_;
  off_windows_ = steady ? off_windows_ + 1 : 1;
  if (off_windows_ >= kWindowsToFollow) {
    SetLevel(off_lowest_);
    off_windows_ = 0;
    // The errors measured from the old level are not the new level's.
    error_count_ = 0;
  }
}

bool DelayPolicy::FollowsUp(std::int64_t played) const {
  const auto window = static_cast<std::int64_t>(window_bytes_);
  return short_before_ >= 0 && short_at_ - short_before_ <= kShortAgainWindows * window &&
         played - short_at_ <= kFollowAfterShortWindows * window;
}

void DelayPolicy::Restart() {
  playing_ = false;
  warmed_ = false;
  settled_ = false;
  settled_level_ = 0;
  stood_ = false;
  piling_ = false;
  stall_windows_ = 0;
  extended_ = false;
  off_windows_ = 0;
  last_cut_ = 0;
  blamed_ = 0;
  late_at_ = -1;
  short_at_ = -1;
  short_before_ = -1;
  owed_ = 0;
  catch_up_owed_ = 0;
  error_count_ = 0;
  rate_ = RateControl();
}

void DelayPolicy::Moved() {
  if (!settled_) {
    Restart();
    return;
  }
  const std::size_t level = settled_level_;
  Restart();
  warmed_ = true;
  settled_ = true;
  SetLevel(level);
  // A hiccup, as a stall is: what it left standing with the sound side goes.
  stall_windows_ = kWindowsAfterStall;
}

void DelayPolicy::RanDry(std::size_t dryBytes) {
  const std::int64_t played = Played();
  const bool lateNear = late_at_ >= 0 && played - late_at_ < near_late_;
  // Told late by the device's account: the writer stalled, whatever the
  // blocks' pace said. A sound side that falls short by itself is told at
  // once, while its sink still holds what the account counts.
  const bool ranOut = dryBytes > skip_threshold_;
  // That, or a block later than the cushion before the cut would have covered.
  const bool stalled = ranOut || (lateNear && late_bytes_ > settled_level_ + last_cut_);
  if (last_cut_ > 0 && !stalled &&
      played - skipped_at_ < kDryAfterSkipWindows * static_cast<std::int64_t>(window_bytes_)) {
    settled_level_ += last_cut_;
    blamed_ = last_cut_;
    blamed_at_ = played;
  } else if (!late_told_ || lateNear || ranOut) {
    // A stall: the sound that comes late ends up held by the sound side. (A
    // late block told after this opens these windows itself.)
    stall_windows_ = kWindowsAfterStall;
    extended_ = false;
  } else {
    short_before_ = std::exchange(short_at_, played);
  }
  last_cut_ = 0;
  owed_ = 0;
}

std::size_t DelayPolicy::BlockLate(std::size_t lateBytes, std::size_t dryBytes) {
  const std::int64_t played = Played();
  late_at_ = played;
  late_bytes_ = lateBytes;
  stall_windows_ = kWindowsAfterStall;
  extended_ = false;
  // The stream may have told of running dry before the late block came: that
  // was the stall's doing too, if even the cushion before the cut (the level
  // now) would not have covered it.
  if (blamed_ > 0 && played - blamed_at_ < near_late_ && lateBytes > settled_level_) {
    SetLevel(settled_level_ - std::min(blamed_, settled_level_));
  }
  blamed_ = 0;
  // What an earlier stall's cut still owed is not owed by this one's sound.
  catch_up_owed_ = 0;
  std::size_t cut = std::min(lateBytes, dryBytes);
  // Late by more than a window is no stall of the program but a server or a
  // source that stopped: what piles up then is for the windows to judge (a
  // burst plays out, what stands goes).
  if (!settled_ || lateBytes > window_bytes_ || cut <= skip_threshold_) {
    return 0;
  }
  cut -= cut % frame_bytes_;
  catch_up_owed_ = cut;
  return cut;
}

void DelayPolicy::Paid(std::size_t bytes) {
  const std::size_t stall = std::min(bytes, catch_up_owed_);
  catch_up_owed_ -= stall;
  owed_ -= std::min(bytes - stall, owed_);
}

void DelayPolicy::StartWindow(std::size_t backlog) {
  window_start_ = Played();
  start_backlog_ = backlog;
  min_backlog_ = start_backlog_;
  min_waiting_ = backlog > held_ ? backlog - held_ : 0;
}
