#include "wave/block_pace.h"

#include <algorithm>
#include <cmath>

double BlockPace::Arrived(double now, double seconds) {
  const double lateness = now - sound_;
  sound_ += seconds;
  if (!started_) {
    started_ = true;
    pace_ = lateness;
    last_ = now;
    return 0;
  }
  const double elapsed = std::max(0.0, now - last_);
  last_ = now;
  // Ahead by more than a lateness told: a writer's jitter is not catching up.
  ahead_ = lateness < pace_ - late_;
  pace_ = std::min(pace_ + kSlip * elapsed, lateness);
  jitter_ *= std::exp2(-elapsed / kJitterHalfLife);
  const double behind = lateness - pace_;
  // The first second only shows the jitter.
  if (sound_ <= kLearnSeconds || behind <= jitter_ + late_) {
    jitter_ = std::max(jitter_, behind);
    return 0;
  }
  const bool recurs = late_seen_ && now - late_at_ < kRecurSeconds && behind <= kMostJitter;
  late_seen_ = true;
  late_at_ = now;
  // Either way the pace starts again from this block: the blocks after it
  // bring it back where it was if they catch up, and a lateness that stays
  // (sound lost) is not taken for jitter with every block that follows.
  pace_ = lateness;
  if (recurs) {
    jitter_ = behind;
    return 0;
  }
  return behind;
}
