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
  pace_ = std::min(pace_ + kSlip * elapsed, lateness);
  jitter_ *= std::exp2(-elapsed / kJitterHalfLife);
  const double behind = lateness - pace_;
  // The first second only shows the jitter.
  if (sound_ <= kLearnSeconds || behind <= jitter_ + late_) {
    jitter_ = std::max(jitter_, behind);
    return 0;
  }
  const bool recurs = late_seen_ && now - late_at_ < kRecurSeconds;
  late_seen_ = true;
  late_at_ = now;
  if (recurs) {
    jitter_ = behind;
    return 0;
  }
  pace_ = lateness;
  return behind;
}
