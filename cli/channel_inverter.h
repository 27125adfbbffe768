#pragma once

#include <optional>
#include <span>

#include "engine/spectral_inverter.h"

// The engine for one channel, set up as the window leaves it once its
// inverter is switched on: tables prepared, inversion index from the point,
// the high-pass on when a cut-off is given. Blocks are 512 samples, as the
// window records them.
class ChannelInverter : private InverterHost {
 public:
  static constexpr int kBlockSamples = 512;
  static constexpr int kBlockRate = 11025;

  ChannelInverter(int point, std::optional<int> highpass);

  // Rewrites one full block in place.
  void Invert(std::span<short, kBlockSamples> block);

 private:
  static constexpr int kBlockBytes = kBlockSamples * 2;
  static constexpr int kUnusedHighPass = 100;  // read by the engine only when the high-pass is on

  int RatePosition() const override { return point_; }
  int HPFRatePosition() const override { return highpass_.value_or(kUnusedHighPass); }
  int InputBufferSize() const override { return kBlockBytes; }
  void PlayBlock(char* /*data*/, int /*size*/) override {}  // played where it lies

  int point_;
  std::optional<int> highpass_;
  SpectralInverter inverter_{*this};
};
