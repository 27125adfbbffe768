#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

// A sine tone's sample at a frame, at 11025 frames a second.
inline std::int16_t ToneSample(double hz, std::int64_t frame, double amplitude = 8000) {
  return static_cast<std::int16_t>(std::lround(
      amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(frame) / 11025)));
}

// The frequency (Hz, to 5 Hz) where a signal is loudest, between 50 and 5000 Hz.
inline double LoudestFrequency(const std::vector<std::int16_t>& signal, double sampleRate) {
  double bestHz = 0;
  double bestPower = -1;
  for (double hz = 50; hz <= 5000; hz += 5) {
    std::complex<double> sum = 0;
    for (std::size_t n = 0; n < signal.size(); ++n) {
      sum += static_cast<double>(signal[n]) *
             std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / sampleRate);
    }
    if (std::norm(sum) > bestPower) {
      bestPower = std::norm(sum);
      bestHz = hz;
    }
  }
  return bestHz;
}

inline double Rms(const std::vector<std::int16_t>& signal) {
  double sum = 0;
  for (std::int16_t sample : signal) {
    sum += static_cast<double>(sample) * sample;
  }
  return signal.empty() ? 0 : std::sqrt(sum / static_cast<double>(signal.size()));
}
