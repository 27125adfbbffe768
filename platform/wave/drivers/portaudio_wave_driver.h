#pragma once

#include <memory>

#include "wave/wave_driver.h"

// How the sound card driver opens its streams.
struct SoundCardOptions {
  // The rate to run the sound card at; 0 for the rate asked for when the
  // device takes it, else the device's default rate. Any other rate than the
  // one asked for is converted to and from.
  double deviceRate = 0;
  // Output queued ahead of the sound card, in seconds: a block written to an
  // idle device is heard that much later, and scheduling hiccups shorter than
  // that do not break up the sound.
  double outputLead = 0.04;
};

// The sound card through PortAudio. Devices: WAVE_MAPPER is the default input
// (or output); 0 to 9 are the devices that can record (or play), in PortAudio's
// order. Formats the device does not take are converted like a wave mapper
// does: rate, channel count and sample format.
class PortAudioWaveDriver : public WaveDriver {
 public:
  PortAudioWaveDriver() = default;
  explicit PortAudioWaveDriver(const SoundCardOptions& options) : options_(options) {}

  MMRESULT OpenInput(UINT deviceId, WaveInDevice& device,
                     std::unique_ptr<WaveStream>& stream) override;
  MMRESULT OpenOutput(UINT deviceId, WaveOutDevice& device,
                      std::unique_ptr<WaveStream>& stream) override;

 private:
  SoundCardOptions options_;
};
