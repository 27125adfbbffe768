/*
 * Scores one 16-bit sound against another in dB by spectral magnitudes, so that phase is not
 * compared directly. Compare takes the reference's magnitudes once, gets a rough alignment from
 * BestLag, which works on the waveforms, and then has Magnitudes run Fft over the test sound's
 * frames at five lags around it. The two magnitude lists are compared entry by entry, so both must
 * be made with the same rate and length. No state is kept between calls.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

// How closely one sound's spectrum follows another's: the magnitudes of a
// 512-point Hann-windowed short-time transform (hop 128) over 100..3300 Hz,
// compared at the lag that aligns the two best.
namespace spectral_snr {

// Fft needs a power of two here.
constexpr std::size_t kPoints = 512;
constexpr std::size_t kHop = 128;

inline void Fft(std::vector<std::complex<double>>& values) {
  const std::size_t n = values.size();
  // Puts the values in bit-reversed order, which the in-place passes below need: for n = 8, index
  // 1 swaps with 4 and 3 with 6. j counts in reverse, carrying from the top bit down.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    // Swaps each pair once; a second swap would undo the first.
    if (i < j) {
      std::swap(values[i], values[j]);
    }
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const auto step = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(length));
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> turn = 1;
      for (std::size_t k = 0; k < length / 2; ++k) {
        const auto a = values[start + k];
        const auto b = values[start + k + length / 2] * turn;
        values[start + k] = a + b;
        values[start + k + length / 2] = a - b;
        turn *= step;
      }
    }
  }
}

// Magnitudes of the frames' bins within the band, frame after frame.
inline std::vector<double> Magnitudes(const std::vector<std::int16_t>& sound, double rate,
                                      std::ptrdiff_t offset, std::size_t length) {
  // The band's edges round inward: at 8000 Hz, 6.4 becomes bin 7 and 211.2 becomes bin 211. The
  // rate must be at least 6600 Hz for 3300 Hz to lie in the spectrum's lower half.
  const auto first_bin = static_cast<std::size_t>(std::ceil(100.0 * kPoints / rate));
  const auto last_bin = static_cast<std::size_t>(std::floor(3300.0 * kPoints / rate));
  std::vector<double> magnitudes;
  std::vector<std::complex<double>> frame(kPoints);
  // Whole frames only: a length of 1000 gives four, starting at 0, 128, 256 and 384, and one below
  // 512 gives none.
  for (std::size_t start = 0; start + kPoints <= length; start += kHop) {
    for (std::size_t i = 0; i < kPoints; ++i) {
      const std::ptrdiff_t at = offset + static_cast<std::ptrdiff_t>(start + i);
      // A lag can reach past either end of the sound; zeros there keep the number of frames the
      // same.
      const double sample = at >= 0 && at < static_cast<std::ptrdiff_t>(sound.size())
                                ? sound[static_cast<std::size_t>(at)]
                                : 0.0;
      const double hann =
          0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kPoints);
      frame[i] = sample * hann;
    }
    Fft(frame);
    for (std::size_t bin = first_bin; bin <= last_bin; ++bin) {
      magnitudes.push_back(std::abs(frame[bin]));
    }
  }
  return magnitudes;
}

// The lag (samples of `test` after `reference`) with the highest correlation.
inline std::ptrdiff_t BestLag(const std::vector<std::int16_t>& reference,
                              const std::vector<std::int16_t>& test, std::ptrdiff_t max_lag) {
  std::ptrdiff_t best_lag = 0;
  double best = -1e300;
  for (std::ptrdiff_t lag = -max_lag; lag <= max_lag; ++lag) {
    double sum = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) + lag;
      if (at >= 0 && at < static_cast<std::ptrdiff_t>(test.size())) {
        sum += static_cast<double>(reference[i]) * test[static_cast<std::size_t>(at)];
      }
    }
    // Ties keep the earliest lag, so silence gives -max_lag.
    if (sum > best) {
      best = sum;
      best_lag = lag;
    }
  }
  return best_lag;
}

struct Result {
  double snr_db = 0;
  std::ptrdiff_t lag = 0;
};

// The SNR in dB of `test`'s magnitudes against `reference`'s, at the best of
// the lags near the one of highest correlation.
inline Result Compare(const std::vector<std::int16_t>& reference,
                      const std::vector<std::int16_t>& test, double rate,
                      std::ptrdiff_t max_lag = 256) {
  const std::vector<double> wanted = Magnitudes(reference, rate, 0, reference.size());
  const std::ptrdiff_t around = BestLag(reference, test, max_lag);
  Result best{-1e300, 0};
  for (std::ptrdiff_t lag = around - 2; lag <= around + 2; ++lag) {
    const std::vector<double> got = Magnitudes(test, rate, lag, reference.size());
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      signal += wanted[i] * wanted[i];
      noise += (got[i] - wanted[i]) * (got[i] - wanted[i]);
    }
    // The floor keeps the ratio finite for identical sounds. With no signal the logarithm is minus
    // infinity, which never beats the starting value, so the result stays at -1e300 and lag 0.
    const double snr = 10 * std::log10(signal / std::max(noise, 1e-30));
    if (snr > best.snr_db) {
      best = {snr, lag};
    }
  }
  return best;
}

}  // namespace spectral_snr
