#pragma once

#include <complex>
#include <span>
#include <vector>

// Moves every frequency of a stream of samples by the same number of hertz
// (single-sideband modulation of the analytic signal): the sample plus j times
// its Hilbert transform, turned by a phasor at the shift, real part kept. The
// Hilbert transform is a Kaiser-windowed FIR of 383 taps; its other sideband
// stays 80 dB down from 80 Hz to the rate's half less 80 Hz. The output is
// aligned with the input: the filter's delay is held back at the start and
// given by Drain at the end, so the output has the input's length.
class FrequencyShifter {
 public:
  static constexpr int kDelay = 191;  // samples, half the filter

  // Throws std::invalid_argument for a shift or rate that gives no finite step.
  FrequencyShifter(double shiftHz, int rate);

  // Shifts `samples` in place and returns the shifted part: the front of
  // `samples`, short of the delay still held back at the start of the stream.
  std::span<short> Shift(std::span<short> samples);
  // After the last samples: writes what is held back into `room` (kDelay
  // samples at most) and returns it.
  std::span<short> Drain(std::span<short> room);

 private:
  void Push(double sample);
  double Output();

  std::vector<double> taps_;     // the odd taps 1, 3, ... kDelay of one side
  std::vector<double> history_;  // the last 2 kDelay + 1 samples, twice over
  std::size_t newest_ = 0;       // where the newest sample lies in the first copy
  int lead_ = kDelay;            // samples to take before the first is given
  int heldBack_ = 0;             // samples taken and not given yet
  std::complex<double> phasor_ = 1;
  std::complex<double> turn_ = 1;  // the phasor's step from one sample to the next
};
