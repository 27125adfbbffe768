#pragma once

#include <memory>

#include "wave/wave_driver.h"

// The desktop's sound server (PulseAudio, or PipeWire through its pulse
// server), through libpulse's asynchronous API on one main loop thread; the
// server's read and write requests drive the devices, and the server converts
// rates. Devices: WAVE_MAPPER is the server's default source (or sink), which
// the stream follows when the user changes it; 0 to 9 are the server's sources
// that are not monitors (or its sinks), in the server's order, kept by name.
// When the server is missing or goes away, the devices keep their protocol and
// the streams come back by themselves once it answers again.
class PulseWaveDriver : public WaveDriver {
 public:
  MMRESULT OpenInput(UINT deviceId, WaveInDevice& device,
                     std::unique_ptr<WaveStream>& stream) override;
  MMRESULT OpenOutput(UINT deviceId, WaveOutDevice& device,
                      std::unique_ptr<WaveStream>& stream) override;
};
