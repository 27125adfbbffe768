#include "wave/block_pace.h"

#include <algorithm>

bool BlockPace::Arrived(double now, double seconds) {
  const double lateness = now - sound_;
  sound_ += seconds;
  if (!started_) {
    started_ = true;
    pace_ = lateness;
    last_ = now;
    return false;
  }
  pace_ = std::min(pace_ + kSlip * std::max(0.0, now - last_), lateness);
  last_ = now;
  if (lateness - pace_ <= late_) {
    return false;
  }
  pace_ = lateness;
  return true;
}
