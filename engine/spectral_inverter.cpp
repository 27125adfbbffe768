#include "engine/spectral_inverter.h"

#include <algorithm>
#include <cstring>

#include "nsp/nsp.h"

namespace {

// The track bars' ranges; values from outside them are held to them, so no
// position can fall outside the arrays.
constexpr int kRateMin = 1000;
constexpr int kRateMax = 5100;
constexpr int kHPFRateMin = 50;
constexpr int kHPFRateMax = 1500;
constexpr int kPositionsPerSetting = 5;  // a position is 5.38 Hz, a setting about 1.077 Hz
constexpr int kWrap = 1023;              // the reflection wraps at 1023, not 1024

}  // namespace

void SpectralInverter::InitNSP() {
  ScaleFactor = 1;
  nspwRealFft(SpecBuf.data(), kFftOrder, kFftPrepareTables, kFftBlockExponent, &ScaleFactor);
}

int SpectralInverter::LowPassStart() const {
  return std::clamp(host_.RatePosition(), kRateMin, kRateMax) / kPositionsPerSetting;
}

int SpectralInverter::HighPassCount() const {
  return std::clamp(host_.HPFRatePosition(), kHPFRateMin, kHPFRateMax) / kPositionsPerSetting;
}

void SpectralInverter::WaveInData(char* data, int size) {
  // Only full blocks are played.
  if (size != host_.InputBufferSize()) {
    return;
  }
  if (InvOn) {
    // Only a block that fits the frame can be scrambled.
    if (size <= 0 || size > kFrameBytes) {
      return;
    }
    ScaleFactor = 1;
    std::memcpy(SpecBuf.data(), data, static_cast<std::size_t>(size));
    nspwRealFft(SpecBuf.data(), kFftOrder, kFftRealToCcs, kFftBlockExponent, &ScaleFactor);

    // Cuts count `size` in values though it counts bytes: positions L..size-2 go.
    int low = LowPassStart();
    nspwbZero(&SpecBuf[static_cast<std::size_t>(low)], size - low - 1);
    if (HPFOn) {
      nspwbZero(SpecBuf.data(), HighPassCount());
    }

    nspwbZero(InvBuf.data(), kFftFrameLength);
    Reflect();

    if (HPFOn) {
      nspwbZero(InvBuf.data(), HighPassCount());
    }
    low = LowPassStart();
    nspwbZero(&InvBuf[static_cast<std::size_t>(low)], size - low - 1);

    // ScaleFactor still holds the forward transform's exponent.
    nspwCcsFftNip(InvBuf.data(), SpecBuf.data(), kFftOrder, kFftCcsToReal, kFftBlockExponent,
                  &ScaleFactor);
    std::memcpy(data, SpecBuf.data(), static_cast<std::size_t>(size));
  }
  host_.PlayBlock(data, size);
}

void SpectralInverter::Reflect() {
  // Every centre in the frame is safe: j and k then stay within 0..1023.
  const int c = std::clamp<int>(InvIndex, 0, kWrap);
  for (int i = 0; i <= kWrap; ++i) {
    int j = c - i;
    int k = c + i;
    if (j < 0) {
      j += kWrap;
    }
    if (k > kWrap) {
      k -= kWrap;
    }
    InvBuf[static_cast<std::size_t>(k)] = SpecBuf[static_cast<std::size_t>(j)];
  }
}
