#include "wave/block_pace.h"

#include <algorithm>

double BlockPace::Arrived(double now, double seconds) {
  const double lateness = now - sound_;
  sound_ += seconds;
  if (!started_) {
    started_ = true;
    pace_ = lateness;
    last_ = now;
    return 0;
  }
  pace_ = std::min(pace_ + kSlip * std::max(0.0, now - last_), lateness);
  last_ = now;
  const double late = lateness - pace_;
  if (late <= late_) {
    return 0;
  }
  pace_ = lateness;
  return late;
}
