#pragma once

#include <QObject>
#include <cstdint>

#include "classlib/bound_method.h"
#include "wave/wave_types.h"

namespace EnhWave {
Q_NAMESPACE

// Which device a wave component opens: the wave mapper or device 0 to 9.
enum TEWDev : std::uint8_t {
  wvMapper,
  wvDevice0,
  wvDevice1,
  wvDevice2,
  wvDevice3,
  wvDevice4,
  wvDevice5,
  wvDevice6,
  wvDevice7,
  wvDevice8,
  wvDevice9
};
Q_ENUM_NS(TEWDev)

}  // namespace EnhWave

using EnhWave::TEWDev;
using enum EnhWave::TEWDev;

using TEWIBuffers = std::uint8_t;     // 1..9
using TEWIBufferSize = std::int32_t;  // 16..2147483647

// OnData of the wave input: the component, the buffer's bytes and their count.
using TEWDataEvent = TBoundMethod<TObject*, char*, int>;

// The device number a selector opens.
inline UINT WaveDeviceNumber(TEWDev device) {
  return device == wvMapper ? WAVE_MAPPER : static_cast<UINT>(device) - 1;
}

// The PCM format record both components open their device with: channel count
// and sample size taken to their low 16 bits.
inline WAVEFORMATEX WaveFormat(int channels, int samples, int sampleBits) {
  return PcmFormat(static_cast<DWORD>(samples), static_cast<WORD>(sampleBits),
                   static_cast<WORD>(channels));
}
