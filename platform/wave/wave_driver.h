#pragma once

#include <memory>

#include "wave/wave_device.h"
#include "wave/wave_types.h"

// The waveform-audio operations, for drivers that fail some of them on demand.
enum class WaveCall {
  waveInOpen,
  waveInPrepareHeader,
  waveInAddBuffer,
  waveInStart,
  waveInStop,
  waveInReset,
  waveInUnprepareHeader,
  waveInClose,
  waveOutOpen,
  waveOutPrepareHeader,
  waveOutWrite,
  waveOutUnprepareHeader,
  waveOutReset,
  waveOutClose,
};

// What lies behind the waveform-audio operations: the sound card, or the
// simulated device of the tests. The operations keep the queues and post the
// notifications themselves (WaveDevice); a driver only opens the sound side
// that feeds a device.
class WaveDriver {
 public:
  virtual ~WaveDriver() = default;

  // Opens the sound side of input device `deviceId` (WAVE_MAPPER for the
  // default) in device.Format(); on success sets `stream` and returns 0.
  virtual MMRESULT OpenInput(UINT deviceId, WaveInDevice& device,
                             std::unique_ptr<WaveStream>& stream) = 0;
  virtual MMRESULT OpenOutput(UINT deviceId, WaveOutDevice& device,
                              std::unique_ptr<WaveStream>& stream) = 0;

  // Asked at the start of every operation: a result other than 0 is returned
  // instead of doing the work (a reset still gives its buffers back).
  virtual MMRESULT Intercept(WaveCall /*call*/) { return MMSYSERR_NOERROR; }
};

// Chooses the driver behind the operations and returns the previous one; null
// brings back the default, the sound card. Devices already open keep theirs.
std::shared_ptr<WaveDriver> SetWaveDriver(std::shared_ptr<WaveDriver> driver);

// The sound card driver: the desktop's sound server whenever one is expected
// (PULSE_SERVER set, or the user's pulse socket there), even before it answers;
// PortAudio only without one. MIRROTONE_SOUND_DRIVER=pulse|portaudio forces it.
std::shared_ptr<WaveDriver> MakeSoundCardDriver();
