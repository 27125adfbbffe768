// The output's rate stage on its own: PCM frames in, frames at a rate a little
// off out.
#include "wave/rate_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 11025;

WAVEFORMATEX Format(int channels, int bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = 11025;
  format.wBitsPerSample = static_cast<WORD>(bits);
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

// Feeds `input` in pieces of `piece` frames, taking out up to `piece` output
// frames after each, as a device does between renders; then what is left.
std::vector<char> Through(RateStage& stage, const std::vector<char>& input, std::size_t frameBytes,
                          std::size_t piece) {
  std::vector<char> out;
  std::vector<char> scratch(piece * frameBytes);
  std::size_t at = 0;
  for (;;) {
    const std::size_t wanted = stage.Wanted(piece) * frameBytes;
    const std::size_t given = std::min(wanted, input.size() - at);
    stage.Push(input.data() + at, given);
    at += given;
    const std::size_t made = stage.Pull(scratch.data(), piece);
    out.insert(out.end(), scratch.begin(),
               scratch.begin() + static_cast<std::ptrdiff_t>(made * frameBytes));
    if (made == 0) {
      return out;
    }
  }
}

TEST(RateStageTest, AtARatioOfOneItCopiesEveryFormatUnchangedAndHoldsNothingBack) {
  struct Case {
    int channels;
    int bits;
  };
  std::mt19937 random(7);
  for (const Case tested : {Case{1, 16}, Case{2, 16}, Case{1, 8}, Case{2, 8}}) {
    const WAVEFORMATEX format = Format(tested.channels, tested.bits);
    std::vector<char> input(5000 * format.nBlockAlign);
    for (char& byte : input) {
      byte = static_cast<char>(random());
    }
    RateStage stage(format);
    EXPECT_EQ(Through(stage, input, format.nBlockAlign, 333), input)
        << tested.channels << " channels, " << tested.bits << " bits";
    EXPECT_EQ(stage.Pending(), 0u);
  }
}

// Off the ratio the filter holds frames ahead of the one it makes: a fixed
// delay of the stage, not sound waiting to be played, which a device would
// otherwise take for lateness it can never work off.
TEST(RateStageTest, WhatTheFilterHoldsAheadIsNotPending) {
  const WAVEFORMATEX format = Format(1, 16);
  RateStage stage(format);
  stage.SetRatio(1.0005);
  const std::vector<char> input(5000 * format.nBlockAlign);
  Through(stage, input, format.nBlockAlign, 333);
  EXPECT_LE(stage.Pending(), 1u);
}

// A tone played 500 ppm fast comes out 500 ppm lower in pitch, clean: against
// the ideal sine at that pitch (fitted in phase and level by least squares),
// what is left is far below the tone, in whatever pieces it is fed.
TEST(RateStageTest, OffTheRatioATonePlaysAtTheScaledPitchCleanly) {
  const WAVEFORMATEX format = Format(1, 16);
  const double ratio = 1.0005;
  for (const double frequency : {300.0, 1000.0, 3000.0, 4000.0}) {
    std::vector<char> input(40000 * 2);
    for (std::size_t i = 0; i < input.size() / 2; ++i) {
      const auto sample = static_cast<std::int16_t>(std::lrint(
          16000 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / kRate)));
      std::memcpy(input.data() + 2 * i, &sample, 2);
    }
    for (const std::size_t piece : {64u, 512u}) {
      RateStage stage(format);
      stage.SetRatio(ratio);
      const std::vector<char> out = Through(stage, input, 2, piece);
      ASSERT_GT(out.size() / 2, 39000u);
      // Least squares fit of a sin b cos at the scaled pitch, past the start.
      const double w = 2 * std::numbers::pi * frequency * ratio / kRate;
      double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
      std::vector<double> y;
      for (std::size_t n = 1000; n < out.size() / 2; ++n) {
        std::int16_t sample = 0;
        std::memcpy(&sample, out.data() + 2 * n, 2);
        const double s = std::sin(w * static_cast<double>(n));
        const double c = std::cos(w * static_cast<double>(n));
        ss += s * s, cc += c * c, sc += s * c, ys += sample * s, yc += sample * c;
        y.push_back(sample);
      }
      const double det = ss * cc - sc * sc;
      const double a = (ys * cc - yc * sc) / det;
      const double b = (yc * ss - ys * sc) / det;
      double signal = 0, residue = 0;
      for (std::size_t k = 0; k < y.size(); ++k) {
        const double n = static_cast<double>(k + 1000);
        const double fit = a * std::sin(w * n) + b * std::cos(w * n);
        signal += fit * fit;
        residue += (y[k] - fit) * (y[k] - fit);
      }
      const double snr = 10 * std::log10(signal / residue);
      EXPECT_GT(snr, 60) << frequency << " Hz in pieces of " << piece;
      EXPECT_NEAR(std::hypot(a, b), 16000, 16000 * 0.01) << frequency << " Hz";
    }
  }
}

}  // namespace
