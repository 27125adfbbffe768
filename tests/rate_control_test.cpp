// The rate loop on a delay measured with noise: a plant made here (the delay
// grows by the drift less the correction), its measure off by up to a few
// milliseconds each window, as a sound server's timing reports are.
#include "wave/rate_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// The mean delay (seconds, from its target) over the last `seconds` of a
// `total`-second run whose clocks are `drift` apart, measured each second with
// uniform noise of +-`noise` seconds.
double MeanDelay(double drift, double noise, unsigned seed, int total = 900, int seconds = 600) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> off(-noise, noise);
  RateControl control;
  double delay = 0;
  double sum = 0;
  for (int second = 0; second < total; ++second) {
    delay += drift - (control.Ratio() - 1.0);
    control.Update(delay + off(random), 1.0);
    if (second >= total - seconds) {
      sum += delay;
    }
  }
  return sum / seconds;
}

}  // namespace

TEST(RateControlTest, ANoisyMeasureStillHoldsTheDelayAtItsTarget) {
  for (const double drift : {-300e-6, 0.0, 300e-6}) {
    for (const double noise : {0.0, 0.002, 0.006}) {
      for (unsigned seed = 1; seed <= 3; ++seed) {
        EXPECT_LT(std::abs(MeanDelay(drift, noise, seed)), 0.0005)
            << drift * 1e6 << " ppm, noise " << noise * 1000 << " ms, seed " << seed;
      }
    }
  }
}

TEST(RateControlTest, TheCorrectionStaysWithinItsBoundAndLetsGoWhenTheErrorTurns) {
  RateControl control;
  for (int second = 0; second < 600; ++second) {
    control.Update(0.05, 1.0);  // a drift beyond the bound: it never catches up
  }
  EXPECT_DOUBLE_EQ(control.Ratio(), 1.0 + RateControl::kMostCorrection);
  // Within a minute or two of the error turning, the rate turns too.
  int seconds = 0;
  while (control.Ratio() >= 1.0 && seconds < 600) {
    control.Update(-0.002, 1.0);
    ++seconds;
  }
  EXPECT_LT(seconds, 120);
}

// Playing away a delay that is no drift: faster within the bound, and what was
// learnt of the drift is there again as soon as steering goes on.
TEST(RateControlTest, DrainingLeavesWhatWasLearntOfTheDrift) {
  RateControl drained;
  RateControl steered;
  for (int second = 0; second < 300; ++second) {
    drained.Update(0.0005, 1.0);
    steered.Update(0.0005, 1.0);
  }
  EXPECT_GT(drained.Ratio(), 1.0);
  for (int second = 0; second < 100; ++second) {
    EXPECT_DOUBLE_EQ(drained.Drain(0.04), 1.0 + RateControl::kMostCorrection);
  }
  EXPECT_DOUBLE_EQ(drained.Update(0.0005, 1.0), steered.Update(0.0005, 1.0));
}
