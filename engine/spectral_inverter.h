#pragma once

#include <array>
#include <cstdint>

#include "engine/inverter_host.h"

// The signal path: every recorded block is played, either as recorded or with
// the order of its frequencies reversed within the band below the point of
// inversion (and, with the high-pass on, without the lowest frequencies).
//
// Each scrambled block fills the front half of a 1024-value frame whose back
// half is what the previous back transform left there; so each scrambled block
// depends on the one before, as the far end of a scrambled link expects.
class SpectralInverter {
 public:
  static constexpr int kArrayLength = 2049;
  static constexpr int kFrameBytes = 2048;  // 1024 16-bit values

  explicit SpectralInverter(InverterHost& host) : host_(host) {}

  // The switches and the point of inversion, set by the window.
  bool InvOn = false;
  bool HPFOn = false;
  // The centre of the reflection in the packed spectrum, Rate.Position div 5;
  // values outside 0..1023 are held to it.
  std::int16_t InvIndex = 0;

  // The frame: input samples, then their spectrum, then the back transform's output.
  std::array<short, kArrayLength> SpecBuf{};
  // The reflected spectrum.
  std::array<short, kArrayLength> InvBuf{};
  // The spectrum's block exponent, carried from the forward to the back transform.
  int ScaleFactor = 0;

  // When the input device is open: prepares the transform tables.
  void InitNSP();
  // For each recorded block: rewrites it in place when inverting, then plays it.
  void WaveInData(char* data, int size);

 private:
  int LowPassStart() const;   // L, the first position cut above the band
  int HighPassCount() const;  // H, the positions cut from 0
  void Reflect();

  InverterHost& host_;
};
