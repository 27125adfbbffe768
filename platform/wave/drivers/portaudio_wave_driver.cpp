#include "wave/drivers/portaudio_wave_driver.h"

#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "wave/drivers/portaudio_session.h"
#include "wave/drivers/sample_rate_converter.h"
#include "wave/sample_ring.h"
#include "wave/wave_counters.h"
#include "wave/wave_device.h"

namespace {

constexpr UINT kLastDeviceNumber = 9;
// How often the worker moves sound between the ring and the device. It bounds
// the delay the worker adds to input, and is well inside the output lead.
constexpr auto kWorkerPeriod = std::chrono::milliseconds(5);
// Input the ring holds while the worker is late; more is dropped. Generous,
// as a sound server may deliver the first second in one burst.
constexpr double kInputRingSeconds = 1.0;
constexpr double kOutputRingSeconds = 0.5;
// How long closing waits for PortAudio to stop its stream.
constexpr auto kCloseTimeout = std::chrono::seconds(2);

enum class Direction { kInput, kOutput };

int MaxChannels(const PaDeviceInfo& info, Direction direction) {
  return direction == Direction::kInput ? info.maxInputChannels : info.maxOutputChannels;
}

MMRESULT FindDevice(UINT deviceId, Direction direction, PaDeviceIndex& found) {
  if (deviceId == WAVE_MAPPER) {
    found =
        direction == Direction::kInput ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    return found == paNoDevice ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
  }
  if (deviceId > kLastDeviceNumber) {
    return MMSYSERR_BADDEVICEID;
  }
  const PaDeviceIndex count = Pa_GetDeviceCount();
  UINT number = 0;
  for (PaDeviceIndex index = 0; index < count; ++index) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr || MaxChannels(*info, direction) <= 0) {
      continue;
    }
    if (number == deviceId) {
      found = index;
      return MMSYSERR_NOERROR;
    }
    ++number;
  }
  return MMSYSERR_BADDEVICEID;
}

MMRESULT ResultFor(PaError error) {
  switch (error) {
    case paInvalidSampleRate:
    case paInvalidChannelCount:
    case paSampleFormatNotSupported:
      return WAVERR_BADFORMAT;
    case paInsufficientMemory:
      return MMSYSERR_NOMEM;
    case paInvalidDevice:
      return MMSYSERR_BADDEVICEID;
    default:
      return MMSYSERR_ERROR;
  }
}

// The device's PCM (8-bit unsigned or 16-bit signed little-endian) to and from
// the floats the sound card streams carry.
void DecodePcm(const char* bytes, std::size_t samples, int bits, float* out) {
  if (bits == 8) {
    for (std::size_t i = 0; i < samples; ++i) {
      out[i] = static_cast<float>(static_cast<unsigned char>(bytes[i]) - 128) / 128.0f;
    }
    return;
  }
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t sample;
    std::memcpy(&sample, bytes + 2 * i, sizeof sample);
    out[i] = static_cast<float>(sample) / 32768.0f;
  }
}

void EncodePcm(const float* in, std::size_t samples, int bits, char* bytes) {
  if (bits == 8) {
    for (std::size_t i = 0; i < samples; ++i) {
      const long value = std::clamp(std::lrint(in[i] * 128.0f) + 128, 0L, 255L);
      bytes[i] = static_cast<char>(static_cast<unsigned char>(value));
    }
    return;
  }
  for (std::size_t i = 0; i < samples; ++i) {
    const auto sample =
        static_cast<std::int16_t>(std::clamp(std::lrint(in[i] * 32768.0f), -32768L, 32767L));
    std::memcpy(bytes + 2 * i, &sample, sizeof sample);
  }
}

// Mono is spread to every channel and every channel mixed into mono; between
// other counts the first channels carry over and the rest are silent.
void MapChannels(const float* in, std::size_t inChannels, float* out, std::size_t outChannels,
                 std::size_t frames) {
  if (inChannels == outChannels) {
    std::copy_n(in, frames * inChannels, out);
    return;
  }
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const float* from = in + frame * inChannels;
    float* to = out + frame * outChannels;
    if (outChannels == 1) {
      float sum = 0;
      for (std::size_t c = 0; c < inChannels; ++c) {
        sum += from[c];
      }
      to[0] = sum / static_cast<float>(inChannels);
    } else if (inChannels == 1) {
      std::fill_n(to, outChannels, from[0]);
    } else {
      for (std::size_t c = 0; c < outChannels; ++c) {
        to[c] = c < inChannels ? from[c] : 0.0f;
      }
    }
  }
}

// What PortAudio's callback reaches: shared with the thread that closes the
// PortAudio stream, so it stays valid even when that thread has to be left
// behind. Set up before the stream starts.
struct CallbackState {
  std::unique_ptr<SampleRing<float>> ring;
  std::size_t channels = 0;
  // The largest number of frames the output callback has asked for at once.
  std::atomic<unsigned long> max_request{0};
  std::atomic<bool> finished{false};
};

// One device's sound side. PortAudio's callback only moves float frames
// through a lock-free ring; a worker thread converts them and calls the
// device, which locks and posts notifications, neither of which a real-time
// callback may do.
class SoundCardStream final : public WaveStream {
 public:
  SoundCardStream(WaveInDevice& device, const SoundCardOptions& options)
      : direction_(Direction::kInput),
        in_device_(&device),
        format_(device.Format()),
        options_(options) {}
  SoundCardStream(WaveOutDevice& device, const SoundCardOptions& options)
      : direction_(Direction::kOutput),
        out_device_(&device),
        format_(device.Format()),
        options_(options) {}

  ~SoundCardStream() override {
    {
      std::lock_guard lock(stop_mutex_);
      stop_ = true;
    }
    stop_signal_.notify_all();
    if (worker_.joinable()) {
      worker_.join();
    }
    if (stream_ != nullptr) {
      CloseStream();
    }
  }

  // Opens and starts the sound card stream; a stream that opens but fails to
  // start simply delivers nothing.
  MMRESULT Open(UINT deviceId) {
    if (!session_->Ok()) {
      return MMSYSERR_NODRIVER;
    }
    if (format_.wBitsPerSample != 8 && format_.wBitsPerSample != 16) {
      return WAVERR_BADFORMAT;
    }
    PaDeviceIndex index = paNoDevice;
    if (const MMRESULT result = FindDevice(deviceId, direction_, index);
        result != MMSYSERR_NOERROR) {
      return result;
    }
    if (const PaError error = OpenStream(index); error != paNoError) {
      return ResultFor(error);
    }
    if (stream_rate_ != static_cast<double>(format_.nSamplesPerSec)) {
      const auto rate = static_cast<double>(format_.nSamplesPerSec);
      converter_ =
          direction_ == Direction::kInput
              ? std::make_unique<SampleRateConverter>(format_.nChannels, stream_rate_, rate)
              : std::make_unique<SampleRateConverter>(format_.nChannels, rate, stream_rate_);
      if (!converter_->Ok()) {
        return WAVERR_BADFORMAT;
      }
    }
    Allocate();
    Pa_SetStreamFinishedCallback(stream_, &Finished);
    if (const PaError error = Pa_StartStream(stream_); error != paNoError) {
      SoundLog("the sound card's stream did not start: %s", Pa_GetErrorText(error));
      return MMSYSERR_NOERROR;
    }
    started_ = true;
    worker_ = std::thread(&SoundCardStream::Run, this);
    pthread_setname_np(worker_.native_handle(),
                       direction_ == Direction::kInput ? "wave-in" : "wave-out");
    return MMSYSERR_NOERROR;
  }

 private:
  // Tries the requested rate first, then the device's own, each with the
  // requested channel count first.
  PaError OpenStream(PaDeviceIndex index) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr) {
      return paInvalidDevice;
    }
    std::vector<double> rates;
    if (options_.deviceRate > 0) {
      rates = {options_.deviceRate};
    } else {
      rates = {static_cast<double>(format_.nSamplesPerSec), info->defaultSampleRate};
    }
    const int requested = format_.nChannels;
    const int channelCounts[] = {requested, requested == 1 ? 2 : 1};

    PaStreamParameters parameters{};
    parameters.device = index;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = direction_ == Direction::kInput ? info->defaultLowInputLatency
                                                                  : info->defaultLowOutputLatency;
    PaError error = paInvalidChannelCount;
    for (const double rate : rates) {
      for (const int channels : channelCounts) {
        if (channels > MaxChannels(*info, direction_)) {
          continue;
        }
        parameters.channelCount = channels;
        const bool input = direction_ == Direction::kInput;
        error = Pa_OpenStream(&stream_, input ? &parameters : nullptr,
                              input ? nullptr : &parameters, rate, paFramesPerBufferUnspecified,
                              paNoFlag, input ? &InputCallback : &OutputCallback, shared_.get());
        if (error == paNoError) {
          stream_rate_ = rate;
          stream_channels_ = static_cast<std::size_t>(channels);
          return paNoError;
        }
        stream_ = nullptr;
      }
    }
    return error;
  }

  void Allocate() {
    const std::size_t channels = std::max<std::size_t>(stream_channels_, format_.nChannels);
    // A step reads one delivery block at the rate of the side it reads from.
    chunk_frames_ = DeliveryFrames(direction_ == Direction::kInput
                                       ? stream_rate_
                                       : static_cast<double>(format_.nSamplesPerSec));
    std::size_t frames = chunk_frames_;
    if (converter_ != nullptr) {
      frames = std::max(frames, converter_->MaxOutputFrames(chunk_frames_));
    }
    stream_samples_.resize(frames * channels);
    device_samples_.resize(frames * channels);
    resampled_.resize(frames * channels);
    bytes_.resize(frames * format_.nBlockAlign);

    const double seconds = direction_ == Direction::kInput
                               ? kInputRingSeconds
                               : std::max(kOutputRingSeconds, 4 * options_.outputLead);
    const auto ringFrames = static_cast<std::size_t>(stream_rate_ * seconds) + 2 * frames;
    shared_->ring = std::make_unique<SampleRing<float>>(ringFrames * stream_channels_);
    shared_->channels = stream_channels_;
    ring_ = shared_->ring.get();
    if (direction_ == Direction::kOutput) {
      // Start with the lead in silence, so the first callbacks do not run dry.
      std::fill(stream_samples_.begin(), stream_samples_.end(), 0.0f);
      std::size_t lead = LeadFrames() * stream_channels_;
      while (lead > 0) {
        lead -= ring_->Write(stream_samples_.data(), std::min(lead, stream_samples_.size()));
      }
    }
  }

  std::size_t LeadFrames() const {
    const auto lead = static_cast<std::size_t>(options_.outputLead * stream_rate_);
    // Never less than two of the sound card's own requests, whatever it asks.
    const std::size_t lead_for_requests = 2 * shared_->max_request.load(std::memory_order_relaxed);
    const std::size_t limit = ring_->Capacity() / stream_channels_ / 2;
    return std::min(std::max(lead, lead_for_requests), limit);
  }

  // ---- the real-time side: no locks, no allocation

  static int InputCallback(const void* input, void* /*output*/, unsigned long frames,
                           const PaStreamCallbackTimeInfo* /*time*/,
                           PaStreamCallbackFlags /*status*/, void* user) {
    auto& state = *static_cast<CallbackState*>(user);
    if (input != nullptr) {
      const std::size_t channels = state.channels;
      const std::size_t room = state.ring->WriteAvailable() / channels * channels;
      state.ring->Write(static_cast<const float*>(input), std::min(frames * channels, room));
    }
    return paContinue;
  }

  static int OutputCallback(const void* /*input*/, void* output, unsigned long frames,
                            const PaStreamCallbackTimeInfo* /*time*/,
                            PaStreamCallbackFlags /*status*/, void* user) {
    auto& state = *static_cast<CallbackState*>(user);
    const std::size_t channels = state.channels;
    const std::size_t wanted = frames * channels;
    const std::size_t ready = state.ring->ReadAvailable() / channels * channels;
    auto* out = static_cast<float*>(output);
    const std::size_t taken = state.ring->Read(out, std::min(wanted, ready));
    std::fill(out + taken, out + wanted, 0.0f);
    if (frames > state.max_request.load(std::memory_order_relaxed)) {
      state.max_request.store(frames, std::memory_order_relaxed);
    }
    return paContinue;
  }

  static void Finished(void* user) {
    static_cast<CallbackState*>(user)->finished.store(true, std::memory_order_release);
  }

  // Stops and closes the PortAudio stream. PortAudio joins its own thread to
  // do so, and that thread can be stuck for good (seen when the sound server
  // dies under a starting input stream), so this happens on a helper thread
  // given a bounded time; past it the helper is left behind, holding all that
  // the callback reaches and PortAudio initialised.
  void CloseStream() {
    struct Closing {
      std::mutex mutex;
      std::condition_variable signal;
      bool done = false;
    };
    auto closing = std::make_shared<Closing>();
    std::thread closer(
        [closing, stream = stream_, started = started_, shared = shared_, session = session_] {
          if (started) {
            Pa_AbortStream(stream);
          }
          Pa_CloseStream(stream);
          std::lock_guard lock(closing->mutex);
          closing->done = true;
          closing->signal.notify_all();
        });
    std::unique_lock lock(closing->mutex);
    if (closing->signal.wait_for(lock, kCloseTimeout, [&] { return closing->done; })) {
      lock.unlock();
      closer.join();
    } else {
      SoundLog("the sound card's stream does not stop; left behind");
      closer.detach();
    }
  }

  // ---- the worker

  void Run() {
    bool warned = false;
    std::unique_lock lock(stop_mutex_);
    while (!stop_) {
      lock.unlock();
      if (direction_ == Direction::kInput) {
        DeliverInput();
      } else {
        FeedOutput();
      }
      LogCountersWhenChanged();
      if (!warned && shared_->finished.load(std::memory_order_acquire)) {
        SoundLog("the sound card's stream stopped");
        warned = true;
      }
      lock.lock();
      stop_signal_.wait_for(lock, kWorkerPeriod, [this] { return stop_; });
    }
  }

  // Moves what the sound card recorded into the device's buffers.
  void DeliverInput() {
    const std::size_t channels = stream_channels_;
    const std::size_t deviceChannels = format_.nChannels;
    for (;;) {
      const std::size_t frames = std::min(ring_->ReadAvailable() / channels, chunk_frames_);
      if (frames == 0) {
        return;
      }
      ring_->Read(stream_samples_.data(), frames * channels);
      MapChannels(stream_samples_.data(), channels, device_samples_.data(), deviceChannels, frames);
      const auto [samples, count] = Resample(frames, deviceChannels);
      EncodePcm(samples, count * deviceChannels, format_.wBitsPerSample, bytes_.data());
      in_device_->Capture(bytes_.data(), count * format_.nBlockAlign);
    }
  }

  // The frames in device_samples_ at the other side's rate, through the
  // converter when the two rates differ.
  std::pair<const float*, std::size_t> Resample(std::size_t frames, std::size_t channels) {
    if (converter_ == nullptr) {
      return {device_samples_.data(), frames};
    }
    const std::size_t written =
        converter_
            ->Process(std::span<const float>(device_samples_.data(), frames * channels), resampled_)
            .framesWritten;
    return {resampled_.data(), written};
  }

  // Keeps the ring filled to the lead with what the device plays (silence when
  // it has nothing queued), so a block written to an idle device starts soon.
  void FeedOutput() {
    const std::size_t channels = stream_channels_;
    const std::size_t deviceChannels = format_.nChannels;
    const std::size_t lead = LeadFrames();
    for (;;) {
      const std::size_t ready = ring_->ReadAvailable() / channels;
      if (ready >= lead) {
        return;
      }
      std::size_t frames = DeviceFrames(lead - ready);
      // Small steps cost a device lock each; a few frames past the lead do no harm.
      frames = std::clamp<std::size_t>(frames, 16, chunk_frames_);
      // What waits in the ring is still to be played, part of the device's delay.
      out_device_->Render(bytes_.data(), frames * format_.nBlockAlign,
                          DeviceFrames(ready) * format_.nBlockAlign);
      DecodePcm(bytes_.data(), frames * deviceChannels, format_.wBitsPerSample,
                device_samples_.data());
      const auto [samples, count] = Resample(frames, deviceChannels);
      MapChannels(samples, deviceChannels, stream_samples_.data(), channels, count);
      ring_->Write(stream_samples_.data(), count * channels);
    }
  }

  // Frames at the sound card's rate, counted at the device's.
  std::size_t DeviceFrames(std::size_t streamFrames) const {
    if (converter_ == nullptr) {
      return streamFrames;
    }
    return static_cast<std::size_t>(
        std::ceil(static_cast<double>(streamFrames) / converter_->Ratio()));
  }

  const std::shared_ptr<PortAudioSession> session_ = std::make_shared<PortAudioSession>();
  const std::shared_ptr<CallbackState> shared_ = std::make_shared<CallbackState>();
  const Direction direction_;
  WaveInDevice* const in_device_ = nullptr;
  WaveOutDevice* const out_device_ = nullptr;
  const WAVEFORMATEX format_;
  const SoundCardOptions options_;

  PaStream* stream_ = nullptr;
  bool started_ = false;
  double stream_rate_ = 0;
  std::size_t stream_channels_ = 0;
  SampleRing<float>* ring_ = nullptr;  // shared_'s
  std::unique_ptr<SampleRateConverter> converter_;

  // Frames the worker reads in one step, at most: a delivery block.
  std::size_t chunk_frames_ = 0;
  // The worker's own buffers, sized for one step.
  std::vector<float> stream_samples_;
  std::vector<float> device_samples_;
  std::vector<float> resampled_;
  std::vector<char> bytes_;

  std::mutex stop_mutex_;
  std::condition_variable stop_signal_;
  bool stop_ = false;
  std::thread worker_;
};

template <typename Device>
MMRESULT Open(UINT deviceId, Device& device, const SoundCardOptions& options,
              std::unique_ptr<WaveStream>& stream) {
  auto opened = std::make_unique<SoundCardStream>(device, options);
  const MMRESULT result = opened->Open(deviceId);
  if (result == MMSYSERR_NOERROR) {
    stream = std::move(opened);
  }
  return result;
}

}  // namespace

MMRESULT PortAudioWaveDriver::OpenInput(UINT deviceId, WaveInDevice& device,
                                        std::unique_ptr<WaveStream>& stream) {
  return Open(deviceId, device, options_, stream);
}

MMRESULT PortAudioWaveDriver::OpenOutput(UINT deviceId, WaveOutDevice& device,
                                         std::unique_ptr<WaveStream>& stream) {
  return Open(deviceId, device, options_, stream);
}
