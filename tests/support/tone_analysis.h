#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <span>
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

// The amplitude of the `frequency` component (Goertzel), full scale 1.
inline double ToneAmplitude(std::span<const float> samples, double frequency, double rate) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double previous = 0;
  double before = 0;
  for (const float sample : samples) {
    const double current = sample + coefficient * previous - before;
    before = previous;
    previous = current;
  }
  const double power = previous * previous + before * before - coefficient * previous * before;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// Whether the window holds the tone at about `level` (its amplitude, full scale
// 1), and little else (a gap, a click or the wrong pitch all show as power off
// the tone).
inline bool HoldsTone(std::span<const float> window, double frequency, double rate, double level) {
  const double amplitude = ToneAmplitude(window, frequency, rate);
  double power = 0;
  for (const float sample : window) {
    power += static_cast<double>(sample) * sample;
  }
  power /= static_cast<double>(window.size());
  return amplitude > 0.6 * level && amplitude < 1.4 * level &&
         amplitude * amplitude / 2 > 0.8 * power;
}

// Where the tone runs in `samples`, in windows of 256 frames (23 ms at 11025 Hz).
struct ToneSpan {
  std::size_t first = 0;  // the first window holding it
  std::size_t last = 0;   // the last one
  std::size_t holding = 0;
  std::size_t longest = 0;  // the longest run of windows holding it, unbroken
  std::size_t Windows() const { return holding == 0 ? 0 : last - first + 1; }
};

inline ToneSpan FindTone(std::span<const float> samples, double frequency, double rate,
                         double level) {
  constexpr std::size_t kWindow = 256;
  ToneSpan span;
  std::size_t run = 0;
  for (std::size_t w = 0; (w + 1) * kWindow <= samples.size(); ++w) {
    if (!HoldsTone(samples.subspan(w * kWindow, kWindow), frequency, rate, level)) {
      run = 0;
      continue;
    }
    if (span.holding++ == 0) {
      span.first = w;
    }
    span.last = w;
    span.longest = std::max(span.longest, ++run);
  }
  return span;
}
