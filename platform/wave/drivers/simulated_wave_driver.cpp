/*
 * Plays the part of sound hardware in memory, with a clock that moves when Advance is called.
 * Opening a device creates a stream that enters itself in the driver's lists. Advance has the
 * input streams generate a signal and hand it to their devices, then has the output streams pull
 * sound from theirs into a playback record kept under the device's handle. Separately, Intercept
 * counts calls by kind and returns the failures that FailCall has planned.
 */
#include "wave/drivers/simulated_wave_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Stays in the driver's list from construction to destruction, through a bare pointer, so the
// driver must outlive it. A burst length of 0 means that sound is delivered as soon as it is
// recorded.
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
      // Without a signal function the input records silence.
      const std::int16_t sample = driver_.signal_ ? driver_.signal_(frame) : std::int16_t{0};
      for (int channel = 0; channel < format.nChannels; ++channel) {
        if (format.wBitsPerSample == 8) {
          // 8-bit samples are unsigned around 128: -32768 becomes 0, 0 becomes 128 and 32767
          // becomes 255.
          bytes.push_back(static_cast<char>((sample >> 8) + 128));
        } else {
          const auto value = static_cast<std::uint16_t>(sample);
          // Low byte first, so 0x1234 is stored as 0x34, 0x12.
          bytes.push_back(static_cast<char>(value & 0xFF));
          bytes.push_back(static_cast<char>(value >> 8));
        }
      }
    }
    // Handed over as recorded, or in whole bursts.
    const std::size_t burst = burst_bytes_ > 0 ? burst_bytes_ : bytes.size();
    std::size_t delivered = 0;
    // With bursts of 400 bytes and 1000 recorded, two bursts go out and 200 bytes wait for the
    // next call. The test for a burst above 0 ends the loop when nothing was recorded and no burst
    // length is set.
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

// Its playback record starts afresh on opening and outlives the stream: closing only marks it as
// no longer open, so the sound can still be examined.
class SimulatedWaveDriver::OutputStream final : public WaveStream {
 public:
  OutputStream(SimulatedWaveDriver& driver, WaveOutDevice& device)
      : driver_(driver),
        device_(device),
        frame_bytes_(device.Format().nBlockAlign),
        buffer_bytes_(static_cast<std::size_t>(driver.output_buffer_frames_) * frame_bytes_) {
    driver_.outputs_.push_back(this);
    driver_.playbacks_[device_.Handle()] = Playback{driver_.now_, {}, 0, 0, true};
  }
  ~OutputStream() override {
    std::erase(driver_.outputs_, this);
    driver_.playbacks_[device_.Handle()].open = false;
  }

  void Play(std::int64_t frames) {
    Playback& playback = driver_.playbacks_[device_.Handle()];
    const std::size_t count = static_cast<std::size_t>(frames) * frame_bytes_;
    playback.frames += frames;
    char* out = nullptr;
    // The frames are counted either way. The sound itself goes straight to the end of the record,
    // or into a scratch buffer that the next call overwrites.
    if (driver_.keep_records_) {
      const std::size_t start = playback.bytes.size();
      playback.bytes.resize(start + count);
      out = playback.bytes.data() + start;
    } else {
      scratch_.resize(count);
      out = scratch_.data();
    }
    if (buffer_bytes_ == 0) {
      device_.Render(out, count);
      return;
    }
    PlayBuffered(out, count, playback);
  }

  // Silence goes in front of what is buffered, so that sound plays later by `frames`. The longer
  // buffer then makes PlayBuffered ask the device for less until the excess has played. Without a
  // buffer this does nothing.
  void HoldUp(std::int64_t frames) {
    if (buffer_bytes_ > 0) {
      const int silence = SilenceByte(device_.Format());
      buffer_.insert(buffer_.begin(), static_cast<std::size_t>(frames) * frame_bytes_,
                     static_cast<char>(silence));
    }
  }

 private:
  // Tops the buffer up to its length ahead of what is to play now, then plays
  // from it, as a server does. Starting, or starting again after running dry,
  // the sound goes behind a cushion of silence as long as the buffer, as the
  // sound-server driver writes it.
  void PlayBuffered(char* out, std::size_t count, Playback& playback) {
    const int silence = SilenceByte(device_.Format());
    const std::size_t wanted = buffer_bytes_ + count;
    if (buffer_.size() < wanted) {
      const std::size_t start = buffer_.size();
      buffer_.resize(wanted);
      // The device is also told how many bytes are still queued ahead of the new sound.
      const std::size_t produced = device_.Render(buffer_.data() + start, wanted - start, start);
      // Cuts off what the device did not fill, and a broken frame at the end: of 10 bytes in
      // 4-byte frames, 8 stay.
      buffer_.resize(start + produced - produced % frame_bytes_);
      // Until the device delivers something the stream stays stopped, and the silence it puts out
      // does not count as running dry.
      if (!playing_ && buffer_.size() > start) {
        buffer_.insert(buffer_.begin(), buffer_bytes_, static_cast<char>(silence));
        playing_ = true;
      }
    }
    const std::size_t played = playing_ ? std::min(count, buffer_.size()) : 0;
    std::memcpy(out, buffer_.data(), played);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(played));
    std::memset(out + played, silence, count - played);
    // If 480 frames are due and 100 are left, 380 are added to `dry`. Clearing playing_ makes this
    // one event: the silence that follows is not counted, and the next sound gets a new cushion.
    if (playing_ && played < count) {
      playback.dry += static_cast<std::int64_t>((count - played) / frame_bytes_);
      playing_ = false;
      device_.RanDry();
    }
  }

  SimulatedWaveDriver& driver_;
  WaveOutDevice& device_;
  const std::size_t frame_bytes_;
  const std::size_t buffer_bytes_;
  std::vector<char> scratch_;
  std::vector<char> buffer_;  // taken from the device, not yet played
  bool playing_ = false;
};

SimulatedWaveDriver::SimulatedWaveDriver(int inputDevices, int outputDevices)
    : input_devices_(inputDevices), output_devices_(outputDevices) {}

// The devices it opened keep the driver alive until they close.
SimulatedWaveDriver::~SimulatedWaveDriver() = default;

bool SimulatedWaveDriver::Exists(UINT deviceId, int count) {
  // The mapper stands for device 0, so it too is refused when there are no devices. The count is
  // tested before the cast, which would turn a negative one into a huge number.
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
  // The inputs' clock reaches its frame for the outputs' new time.
  const auto reached =
      static_cast<std::int64_t>(std::floor(static_cast<double>(now_ + frames) * input_clock_));
  for (InputStream* input : inputs) {
    input->Record(recorded_, reached - recorded_);
  }
  recorded_ = reached;
  // While stalled, the outputs neither pull nor play, but the inputs and the clock go on.
  if (!stalled_) {
    for (OutputStream* output : outputs) {
      output->Play(frames);
    }
  }
  now_ += frames;
}

void SimulatedWaveDriver::HoldUpOutputs(std::int64_t frames) {
  for (OutputStream* output : outputs_) {
    output->HoldUp(frames);
  }
}

// `nth` counts from the calls already made: after 3 calls, an `nth` of 2 fails the fifth, and 1
// fails the next.
void SimulatedWaveDriver::FailCall(WaveCall call, MMRESULT result, int nth) {
  failures_.push_back({call, calls_[call] + nth, result});
}

int SimulatedWaveDriver::Calls(WaveCall call) const {
  const auto found = calls_.find(call);
  return found == calls_.end() ? 0 : found->second;
}

// Numbers start at 1, and a planned failure is used up when its call comes, so the call after it
// succeeds unless it has a plan of its own.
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
  // Read before the erase, which invalidates the iterator.
  const MMRESULT result = planned->result;
  failures_.erase(planned);
  return result;
}
