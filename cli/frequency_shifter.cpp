#include "cli/frequency_shifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

constexpr std::size_t kLength = 2 * FrequencyShifter::kDelay + 1;
constexpr double kKaiserBeta = 8;

short ToSample(double value) {
  return static_cast<short>(std::lrint(std::clamp(value, -32768.0, 32767.0)));
}

}  // namespace

FrequencyShifter::FrequencyShifter(double shiftHz, int rate) : history_(2 * kLength) {
  const double step = 2 * std::numbers::pi * shiftHz / rate;
  if (!std::isfinite(step)) {
    throw std::invalid_argument("frequency shift: not a number of hertz");
  }
  turn_ = std::polar(1.0, step);
  // The ideal transformer's taps, 2 / (pi n) at odd n, under a Kaiser window.
  const double norm = std::cyl_bessel_i(0.0, kKaiserBeta);
  for (int n = 1; n <= kDelay; n += 2) {
    const double r = static_cast<double>(n) / (kDelay + 1);
    const double window = std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(1 - r * r)) / norm;
    taps_.push_back(2 / (std::numbers::pi * n) * window);
  }
}

std::span<short> FrequencyShifter::Shift(std::span<short> samples) {
  // Each output lags its input by kDelay, so it is written over input already read.
  std::size_t written = 0;
  for (const short sample : samples) {
    Push(sample);
    ++heldBack_;
    if (lead_ > 0) {
      --lead_;
      continue;
    }
    samples[written++] = ToSample(Output());
    --heldBack_;
  }
  return samples.first(written);
}

std::span<short> FrequencyShifter::Drain(std::span<short> room) {
  // A stream shorter than the delay has not reached the filter's centre yet.
  for (; lead_ > 0; --lead_) {
    Push(0);
  }
  const auto count = std::min(room.size(), static_cast<std::size_t>(heldBack_));
  for (std::size_t i = 0; i < count; ++i) {
    Push(0);
    room[i] = ToSample(Output());
  }
  heldBack_ -= static_cast<int>(count);
  return room.first(count);
}

void FrequencyShifter::Push(double sample) {
  newest_ = newest_ + 1 == kLength ? 0 : newest_ + 1;
  history_[newest_] = sample;
  history_[newest_ + kLength] = sample;
}

double FrequencyShifter::Output() {
  // The window of kLength samples, oldest first, lies whole in the second copy's run.
  const double* window = &history_[newest_ + 1];
  const double* centre = window + kDelay;
  double quadrature = 0;
  for (std::size_t k = 0; k < taps_.size(); ++k) {
    const std::size_t n = 2 * k + 1;
    quadrature += taps_[k] * (centre[-static_cast<std::ptrdiff_t>(n)] - centre[n]);
  }
  const double value = *centre * phasor_.real() - quadrature * phasor_.imag();
  // Turned by multiplication, its length pulled back to 1 so rounding cannot build up.
  phasor_ *= turn_;
  phasor_ *= (3 - std::norm(phasor_)) / 2;
  return value;
}
