#include "wave/drivers/simulated_wave_driver.h"

#include <algorithm>
#include <cstring>

class SimulatedWaveDriver::InputStream final : public WaveStream {
 public:
  InputStream(SimulatedWaveDriver& driver, WaveInDevice& device)
      : driver_(driver),
        device_(device),
        burst_bytes_(static_cast<std::size_t>(driver.burst_frames_) * device.Format().nBlockAlign) {
    driver_.inputs_.push_back(this);
  }
  ~InputStream() override { std::erase(driver_.inputs_, this); }

  // Records the signal over the frames [from, from + frames) in the device's format.
  void Record(std::int64_t from, std::int64_t frames) {
    const WAVEFORMATEX& format = device_.Format();
    std::vector<char>& bytes = recorded_;
    for (std::int64_t frame = from; frame < from + frames; ++frame) {
      const std::int16_t sample = driver_.signal_ ? driver_.signal_(frame) : std::int16_t{0};
      for (int channel = 0; channel < format.nChannels; ++channel) {
        if (format.wBitsPerSample == 8) {
          bytes.push_back(static_cast<char>((sample >> 8) + 128));
        } else {
          const auto value = static_cast<std::uint16_t>(sample);
          bytes.push_back(static_cast<char>(value & 0xFF));
          bytes.push_back(static_cast<char>(value >> 8));
        }
      }
    }
    // Handed over as recorded, or in whole bursts.
    const std::size_t burst = burst_bytes_ > 0 ? burst_bytes_ : bytes.size();
    std::size_t delivered = 0;
    for (; burst > 0 && bytes.size() - delivered >= burst; delivered += burst) {
      device_.Capture(bytes.data() + delivered, burst);
    }
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(delivered));
  }

 private:
  SimulatedWaveDriver& driver_;
  WaveInDevice& device_;
  const std::size_t burst_bytes_;
  std::vector<char> recorded_;  // not yet handed to the device
};

class SimulatedWaveDriver::OutputStream final : public WaveStream {
 public:
  OutputStream(SimulatedWaveDriver& driver, WaveOutDevice& device)
      : driver_(driver), device_(device) {
    driver_.outputs_.push_back(this);
    driver_.playbacks_[device_.Handle()] = Playback{driver_.now_, {}, 0, true};
  }
  ~OutputStream() override {
    std::erase(driver_.outputs_, this);
    driver_.playbacks_[device_.Handle()].open = false;
  }

  void Play(std::int64_t frames) {
    Playback& playback = driver_.playbacks_[device_.Handle()];
    const std::size_t count = static_cast<std::size_t>(frames) * device_.Format().nBlockAlign;
    playback.frames += frames;
    if (!driver_.keep_records_) {
      scratch_.resize(count);
      device_.Render(scratch_.data(), count);
      return;
    }
    const std::size_t start = playback.bytes.size();
    playback.bytes.resize(start + count);
    device_.Render(playback.bytes.data() + start, count);
  }

 private:
  SimulatedWaveDriver& driver_;
  WaveOutDevice& device_;
  std::vector<char> scratch_;
};

SimulatedWaveDriver::SimulatedWaveDriver(int inputDevices, int outputDevices)
    : input_devices_(inputDevices), output_devices_(outputDevices) {}

// The devices it opened keep the driver alive until they close.
SimulatedWaveDriver::~SimulatedWaveDriver() = default;

bool SimulatedWaveDriver::Exists(UINT deviceId, int count) {
  const UINT index = deviceId == WAVE_MAPPER ? 0 : deviceId;
  return count > 0 && index < static_cast<UINT>(count);
}

MMRESULT SimulatedWaveDriver::OpenInput(UINT deviceId, WaveInDevice& device,
                                        std::unique_ptr<WaveStream>& stream) {
  if (!Exists(deviceId, input_devices_)) {
    return MMSYSERR_BADDEVICEID;
  }
  stream = std::make_unique<InputStream>(*this, device);
  return MMSYSERR_NOERROR;
}

MMRESULT SimulatedWaveDriver::OpenOutput(UINT deviceId, WaveOutDevice& device,
                                         std::unique_ptr<WaveStream>& stream) {
  if (!Exists(deviceId, output_devices_)) {
    return MMSYSERR_BADDEVICEID;
  }
  stream = std::make_unique<OutputStream>(*this, device);
  return MMSYSERR_NOERROR;
}

void SimulatedWaveDriver::Advance(std::int64_t frames) {
  // Copies: a notification handled later may close a device, but not during this.
  const std::vector<InputStream*> inputs = inputs_;
  const std::vector<OutputStream*> outputs = outputs_;
  for (InputStream* input : inputs) {
    input->Record(now_, frames);
  }
  if (!stalled_) {
    for (OutputStream* output : outputs) {
      output->Play(frames);
    }
  }
  now_ += frames;
}

void SimulatedWaveDriver::FailCall(WaveCall call, MMRESULT result, int nth) {
  failures_.push_back({call, calls_[call] + nth, result});
}

int SimulatedWaveDriver::Calls(WaveCall call) const {
  const auto found = calls_.find(call);
  return found == calls_.end() ? 0 : found->second;
}

MMRESULT SimulatedWaveDriver::Intercept(WaveCall call) {
  const int number = ++calls_[call];
  if (keep_records_) {
    call_log_.push_back(call);
  }
  const auto planned = std::find_if(failures_.begin(), failures_.end(), [&](const auto& failure) {
    return failure.call == call && failure.callNumber == number;
  });
  if (planned == failures_.end()) {
    return MMSYSERR_NOERROR;
  }
  const MMRESULT result = planned->result;
  failures_.erase(planned);
  return result;
}
