#include "wave/rate_control.h"

#include <algorithm>

namespace {

// A critically damped loop with a natural frequency of 0.05 rad/s: a step of
// 300 ppm in drift peaks near 2 ms of delay and is gone within a minute, and
// a millisecond of jitter in the measured delay moves the rate by 100 ppm.
constexpr double kNatural = 0.05;
constexpr double kProportional = 2 * kNatural;
constexpr double kIntegral = kNatural * kNatural;

}  // namespace

double RateControl::Update(double error, double seconds) {
  const double integral = integral_ + error * seconds;
  const double wanted = kProportional * error + kIntegral * integral;
  correction_ = std::clamp(wanted, -kMostCorrection, kMostCorrection);
  // While the rate is held at its bound, the integral stops growing, so it
  // lets go at once when the error turns.
  if (wanted == correction_) {
    integral_ = integral;
  }
  return Ratio();
}
