#include "wave/rate_stage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace {

// Half the filter's width in frames, and its resolution between frames.
constexpr int kHalfWidth = 16;
constexpr int kPhases = 256;
constexpr double kKaiserBeta = 8.0;

double BesselI0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

using Weights = std::array<float, 2 * kHalfWidth>;

// The windowed sinc from 0 to kHalfWidth frames, kPhases points a frame; one
// more at the end, zero, so that interpolating between points never reads past.
// Laid out as the weights of the frames around an output frame kPhases + 1
// fractions between frames apart: a fraction between two of them takes its
// weights between theirs, as the sinc between its points.
struct Kernel {
  std::array<float, kHalfWidth * kPhases + 2> values{};
  std::array<Weights, kPhases + 1> rows{};
  Kernel() {
    for (int i = 0; i <= kHalfWidth * kPhases; ++i) {
      const double t = static_cast<double>(i) / kPhases;
      const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
      const double r = t / kHalfWidth;
      const double window =
          BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(kKaiserBeta);
      values[static_cast<std::size_t>(i)] = static_cast<float>(sinc * window);
    }
    for (std::size_t phase = 0; phase <= kPhases; ++phase) {
      // Frames whole-kHalfWidth+1 .. whole+kHalfWidth around a position
      // `phase` / kPhases past frame `whole`.
      for (int k = 0; k < 2 * kHalfWidth; ++k) {
        const int i = std::abs((k - kHalfWidth + 1) * kPhases - static_cast<int>(phase));
        rows[phase][static_cast<std::size_t>(k)] =
            i < kHalfWidth * kPhases ? values[static_cast<std::size_t>(i)] : 0.0f;
      }
    }
  }
  void WeightsAt(double fraction, Weights& weights) const {
    const double x = fraction * kPhases;
    const auto phase = std::min(static_cast<std::size_t>(x), static_cast<std::size_t>(kPhases - 1));
    const auto f = static_cast<float>(x - static_cast<double>(phase));
    const Weights& low = rows[phase];
    const Weights& high = rows[phase + 1];
    for (std::size_t k = 0; k < weights.size(); ++k) {
      weights[k] = low[k] + f * (high[k] - low[k]);
    }
  }
};

const Kernel& TheKernel() {
  static const Kernel kernel;
  return kernel;
}

// The weights applied to the frames from `from` on, `stride` samples apart, in
// partial sums that do not wait for one another: one running sum made each
// output frame wait for 32 additions in turn.
inline float Dot(const Weights& weights, const float* from, std::size_t stride) {
  std::array<float, 8> sums{};
  for (std::size_t k = 0; k < weights.size(); k += sums.size()) {
    for (std::size_t j = 0; j < sums.size(); ++j) {
      sums[j] += weights[k + j] * from[(k + j) * stride];
    }
  }
  return ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
}

}  // namespace

RateStage::RateStage(const WAVEFORMATEX& format)
    : channels_(std::max<int>(format.nChannels, 1)), bits_(format.wBitsPerSample) {
  TheKernel();
  frames_.reserve(static_cast<std::size_t>(channels_) * 8192);
}

void RateStage::SetRatio(double ratio) {
  ratio_ = ratio;
  if (ratio != 1.0) {
    exact_ = false;
  }
}

std::size_t RateStage::Wanted(std::size_t frames) const {
  if (frames == 0) {
    return 0;
  }
  const auto have = static_cast<double>(frames_.size() / static_cast<std::size_t>(channels_));
  // The last output frame needs the input up to kHalfWidth frames past it.
  const double last = position_ + static_cast<double>(frames - 1) * ratio_;
  const double needed = exact_ ? last + 1 : std::floor(last) + kHalfWidth + 1;
  return needed > have ? static_cast<std::size_t>(std::ceil(needed - have)) : 0;
}

void RateStage::Push(const char* bytes, std::size_t count) {
  const std::size_t sampleBytes = bits_ == 8 ? 1 : 2;
  const std::size_t samples = count / sampleBytes;
  const std::size_t start = frames_.size();
  frames_.resize(start + samples);
  for (std::size_t i = 0; i < samples; ++i) {
    float value = 0;
    if (bits_ == 8) {
      value = static_cast<float>(static_cast<unsigned char>(bytes[i]) - 128) / 128.0f;
    } else {
      std::int16_t sample = 0;
      std::memcpy(&sample, bytes + 2 * i, 2);
      value = static_cast<float>(sample) / 32768.0f;
    }
    frames_[start + i] = value;
  }
}

std::size_t RateStage::Pull(char* out, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(channels_);
  const std::size_t have = frames_.size() / channels;
  const Kernel& kernel = TheKernel();
  Weights weights{};
  std::size_t made = 0;
  for (; made < frames; ++made) {
    const auto whole = static_cast<std::size_t>(position_);
    const double fraction = position_ - static_cast<double>(whole);
    const bool copy = exact_ || fraction == 0.0;
    if (copy ? whole >= have : whole + kHalfWidth >= have) {
      break;
    }
    if (!copy) {
      kernel.WeightsAt(fraction, weights);
    }
    for (std::size_t c = 0; c < channels; ++c) {
      float value = 0;
      if (copy) {
        value = frames_[whole * channels + c];
      } else if (whole + 1 >= kHalfWidth) {
        // Frames whole-kHalfWidth+1 .. whole+kHalfWidth.
        const float* from = &frames_[(whole + 1 - kHalfWidth) * channels + c];
        // Mono's stride spelt out: a constant stride lets the sum run in vectors.
        value = channels == 1 ? Dot(weights, from, 1) : Dot(weights, from, channels);
      } else {
        // Before the first frame ever taken the history is silence.
        for (int k = 0; k < 2 * kHalfWidth; ++k) {
          const auto at = static_cast<std::ptrdiff_t>(whole) + k - kHalfWidth + 1;
          if (at >= 0) {
            value += weights[static_cast<std::size_t>(k)] *
                     frames_[static_cast<std::size_t>(at) * channels + c];
          }
        }
      }
      char* to = out + (made * channels + c) * (bits_ == 8 ? 1 : 2);
      if (bits_ == 8) {
        const long v = std::clamp(std::lrint(value * 128.0f), -128L, 127L);
        *to = static_cast<char>(v + 128);
      } else {
        const auto v =
            static_cast<std::int16_t>(std::clamp(std::lrint(value * 32768.0f), -32768L, 32767L));
        std::memcpy(to, &v, 2);
      }
    }
    position_ += exact_ ? 1.0 : ratio_;
  }
  Compact();
  return made;
}

std::size_t RateStage::Pending() const {
  const std::size_t have = frames_.size() / static_cast<std::size_t>(channels_);
  const auto passed = static_cast<std::size_t>(std::ceil(position_)) + (exact_ ? 0 : kHalfWidth);
  return have > passed ? have - passed : 0;
}

void RateStage::Clear() {
  frames_.clear();
  position_ = 0;
}

// Drops what the filter no longer reaches, now and then rather than per call.
void RateStage::Compact() {
  const auto whole = static_cast<std::size_t>(position_);
  if (whole < 4096 + kHalfWidth) {
    return;
  }
  const std::size_t drop = whole - kHalfWidth;
  const auto channels = static_cast<std::size_t>(channels_);
  frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(drop * channels));
  position_ -= static_cast<double>(drop);
}
