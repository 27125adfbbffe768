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
  // The integral alone never asks for more than the bound, so what it gathers
  // while the rate is held there lets go within a minute or so when the error
  // turns. It goes on integrating while the proportional part reaches the
  // bound: a measured delay that jumps by a few milliseconds each window takes
  // it there often, and an integral that stopped each time would leave a
  // standing error of milliseconds.
  constexpr double kMostIntegral = kMostCorrection / kIntegral;
  integral_ = std::clamp(integral_ + error * seconds, -kMostIntegral, kMostIntegral);
  return Drain(error);
}

double RateControl::Drain(double error) {
  correction_ =
      std::clamp(kProportional * error + kIntegral * integral_, -kMostCorrection, kMostCorrection);
  return Ratio();
}
