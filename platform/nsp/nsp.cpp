#include "nsp/nsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "nsp/real_fft.h"

static_assert(sizeof(short) == sizeof(std::int16_t));
static_assert(RealFft::kSize == kFftFrameLength);

namespace {

constexpr int kBins = RealFft::kBins;
constexpr int kHalf = RealFft::kHalf;
constexpr int kBinsPadded = kBins + 15;  // keeps the next array 64-byte aligned

// Exponents the back transform accepts; beyond them the float arithmetic would overflow.
constexpr int kMaxExponent = 64;

// The spectrum in float, one bin per index.
struct Spectrum {
  alignas(64) float re[kBinsPadded];
  alignas(64) float im[kBinsPadded];
};

// The smallest s >= 0 at which every value rounds into the 16-bit range once divided by 2^s.
// Four running maxima and minima, one chain each: a shape GCC turns into vector max and min.
int BlockExponent(const float* __restrict re, const float* __restrict im) {
  constexpr int kLanes = 4;
  float hi[kLanes] = {};
  float lo[kLanes] = {};
  for (int k = 0; k < kHalf; k += kLanes) {
    for (int j = 0; j < kLanes; ++j) {
      const float r = re[k + j];
      const float i = im[k + j];
      const float larger = r > i ? r : i;
      const float smaller = r < i ? r : i;
      hi[j] = larger > hi[j] ? larger : hi[j];
      lo[j] = smaller < lo[j] ? smaller : lo[j];
    }
  }
  float max = std::max(re[kHalf], im[kHalf]);  // bin 512, left over by the vector loop
  float min = std::min(re[kHalf], im[kHalf]);
  for (int j = 0; j < kLanes; ++j) {
    max = std::max(max, hi[j]);
    min = std::min(min, lo[j]);
  }
  int s = 0;
  float limit = 1.0f;  // 2^s; exact, and so are the comparisons
  while (max >= 32767.5f * limit || min < -32768.5f * limit) {
    ++s;
    limit *= 2.0f;
  }
  return s;
}

}  // namespace

void nspwRealFft(short* samps, int order, int flags, int scaleMode, int* scaleFactor) {
  if (order != kFftOrder || scaleMode != kFftBlockExponent) {
    return;
  }
  if (flags == kFftPrepareTables) {
    RealFft::Instance();  // now rather than in the first transform
    return;
  }
  if (flags != kFftRealToCcs || samps == nullptr || scaleFactor == nullptr) {
    return;
  }
  RealFft::Workspace ws;
  Spectrum spectrum;
  RealFft::Instance().Forward(samps, spectrum.re, spectrum.im, ws);

  const int s = BlockExponent(spectrum.re, spectrum.im);
  JoinInt16Pairs(spectrum.re, spectrum.im, std::ldexp(1.0f, -s), samps, kBins);
  *scaleFactor = s;
}

void nspwCcsFftNip(const short* src, short* dst, int order, int flags, int scaleMode,
                   int* scaleFactor) {
  if (order != kFftOrder || scaleMode != kFftBlockExponent || flags != kFftCcsToReal ||
      src == nullptr || dst == nullptr || scaleFactor == nullptr) {
    return;
  }
  const int s = std::clamp(*scaleFactor, -kMaxExponent, kMaxExponent);
  const float scale = std::ldexp(1.0f, s - kFftOrder);  // 2^s / 1024, exact
  Spectrum spectrum;
  SplitInt16Pairs(src, scale, spectrum.re, spectrum.im, kBins);
  RealFft::Workspace ws;
  RealFft::Instance().Inverse(spectrum.re, spectrum.im, dst, ws);
}

void nspwbZero(short* dst, int n) {
  if (dst == nullptr || n <= 0) {
    return;
  }
  std::memset(dst, 0, static_cast<std::size_t>(n) * sizeof(short));
}
