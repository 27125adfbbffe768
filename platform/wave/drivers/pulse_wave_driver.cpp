#include "wave/drivers/pulse_wave_driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wave/drivers/dead_input_watch.h"
#include "wave/drivers/pulse_session.h"
#include "wave/wave_counters.h"
#include "wave/wave_device.h"

namespace {

constexpr UINT kLastDeviceNumber = 9;
// Sound the server holds beyond what it plays when playback starts or starts
// again after running dry: it rides out blocks that come a little late. The
// output's level is held at no less. It is the queue's lowest, just before
// each block: at 15 ms a block held up by the host for 10 ms or so, or the
// source's sound delivered 30 ms late, ran the server dry about once a minute
// on a busy machine (PulseAudio, 600 s: 11 underruns and 7 gaps, the peer
// none); at 25 ms none in two such runs, for 10 ms more trip.
constexpr double kCushionSeconds = 0.025;

std::size_t CushionBytes(const WAVEFORMATEX& format) {
  return BytesFor(format, kCushionSeconds);
}

// How old the server's last timing report may grow while the output plays
// before it is asked for a new one. The held level between reports is
// interpolated, and a sink that takes sound in large pieces makes that rough.
constexpr auto kTimingAge = std::chrono::microseconds(500000);
// How long opening a numbered device waits for the server's device list.
constexpr auto kListTimeout = std::chrono::seconds(2);

// One device's stream on the server. Everything here runs with the main loop
// locked: the server's callbacks on its thread, the rest on the device's.
class PulseStream final : public WaveStream, private PulseConnectionListener {
 public:
  PulseStream(WaveInDevice& device, std::shared_ptr<PulseConnection> connection,
              std::optional<std::string> deviceName)
      : connection_(std::move(connection)),
        in_device_(&device),
        format_(device.Format()),
        device_name_(std::move(deviceName)),
        dead_watch_(format_) {}
  PulseStream(WaveOutDevice& device, std::shared_ptr<PulseConnection> connection,
              std::optional<std::string> deviceName)
      : connection_(std::move(connection)),
        out_device_(&device),
        format_(device.Format()),
        device_name_(std::move(deviceName)),
        dead_watch_(format_) {}

  // Never waits for the server: disconnecting is a message sent, not awaited.
  ~PulseStream() override {
    PulseLock lock;
    wake_.Stop();
    remake_.Cancel();
    connection_->RemoveListener(this);
    DropServerStream();
  }

  void Start() {
    PulseLock lock;
    if (!Input()) {
      wake_.Start<PulseStream, &PulseStream::TakeWritten>(this);
    }
    connection_->AddListener(this);
  }

  bool RealTime() const override { return true; }

  // The cushion: the level that blocks an input delivers in quarter blocks
  // come within, as their pieces' edges drift across the blocks'.
  std::size_t LeastBacklog() const override { return CushionBytes(format_); }

  // The writer hands the block on without the main loop's lock: the loop is
  // often still in the callback that delivered the input the block was made
  // from, and each would wait for the other.
  void BlockWritten() override { wake_.Poke(); }

 private:
  // On the main loop's thread: the written blocks go to the server, or come
  // back at once when there is none.
  void TakeWritten() {
    if (lost_) {
      GiveBackOutput();
    } else if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
      Feed();
    }
  }

  bool Input() const { return in_device_ != nullptr; }
  const char* What() const { return Input() ? "input" : "output"; }

  void ConnectionReady(pa_context* context) override {
    context_ = context;
    lost_ = false;
    CreateServerStream();
  }

  void ConnectionLost() override {
    context_ = nullptr;
    DropServerStream();
    lost_ = true;
    remade_ = false;  // the output starts afresh with the server
    GiveBackOutput();
  }

  void CreateServerStream() {
    pa_sample_spec spec{};
    spec.format = format_.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = format_.nSamplesPerSec;
    spec.channels = static_cast<std::uint8_t>(format_.nChannels);
    // The name the desktop's mixer shows beside the application's.
    stream_ = pa_stream_new(context_, Input() ? "Input" : "Output", &spec, nullptr);
    if (stream_ == nullptr) {
      Refused();
      return;
    }
    pa_stream_set_state_callback(stream_, &PulseStream::StateCallback, this);
    pa_stream_set_moved_callback(stream_, &PulseStream::MovedCallback, this);
    pa_stream_set_buffer_attr_callback(stream_, &PulseStream::BufferAttrCallback, this);
    const char* device = device_name_ ? device_name_->c_str() : nullptr;
    // The server sizes its own buffering to these lengths.
    const auto flags = PA_STREAM_ADJUST_LATENCY;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    int connected = 0;
    if (Input()) {
      attributes.fragsize = InputFragmentFor(format_);
      pa_stream_set_read_callback(stream_, &PulseStream::ReadCallback, this);
      connected = pa_stream_connect_record(stream_, device, &attributes, flags);
    } else {
      lengths_ = OutputLengthsFor(format_, connection_->OnPipeWire());
      attributes.tlength = lengths_.target;
      attributes.prebuf = lengths_.prebuffer;
      attributes.minreq = lengths_.minimumRequest;
      pa_stream_set_write_callback(stream_, &PulseStream::WriteCallback, this);
      pa_stream_set_underflow_callback(stream_, &PulseStream::UnderflowCallback, this);
      restart_ = true;
      connected = pa_stream_connect_playback(stream_, device, &attributes, flags, nullptr, nullptr);
    }
    if (connected < 0) {
      Refused();
    }
  }

  void DropServerStream() {
    if (stream_ == nullptr) {
      return;
    }
    if (timing_asked_ != nullptr) {
      pa_operation_cancel(timing_asked_);
      pa_operation_unref(timing_asked_);
      timing_asked_ = nullptr;
    }
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_set_buffer_attr_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
      // libpulse will not disconnect a stream the server is still making, and
      // the server would keep it (an input would hold the microphone open):
      // it goes once it is made.
      pa_stream_set_state_callback(stream_, &PulseStream::ReleaseWhenSettled, nullptr);
    } else {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    stream_ = nullptr;
  }

  // A dropped stream's last state changes: disconnected when ready, released
  // when it has ended (or failed with its connection).
  static void ReleaseWhenSettled(pa_stream* stream, void* /*unused*/) {
    switch (pa_stream_get_state(stream)) {
      case PA_STREAM_READY:
        pa_stream_disconnect(stream);
        return;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return;
      default:
        return;
    }
  }

  // The server turned the stream down (its device went, say) while it still
  // answers: as if it were away, until the server's devices change. Said once,
  // not at every try.
  void Refused() {
    if (!std::exchange(refused_, true)) {
      SoundLog("the %s stream failed: %s; trying again when the server's devices change", What(),
               pa_strerror(pa_context_errno(context_)));
    }
    DropServerStream();
    lost_ = true;
    GiveBackOutput();
  }

  void DevicesChanged() override {
    if (refused_ && stream_ == nullptr && context_ != nullptr) {
      lost_ = false;
      CreateServerStream();
    }
  }

  // On PipeWire an input whose source changed may have gone dead (see
  // DeadInputWatch); PulseAudio's streams live through a suspend.
  void SourceChanged(std::uint32_t index) override {
    if (Input() && connection_->OnPipeWire() && stream_ != nullptr &&
        pa_stream_get_state(stream_) == PA_STREAM_READY &&
        pa_stream_get_device_index(stream_) == index) {
      dead_watch_.SourceChanged();
    }
  }

  // Made afresh on the device it was opened on, from the main loop, outside
  // the read callback that found it dead.
  void Remake() {
    if (stream_ == nullptr || context_ == nullptr) {
      return;
    }
    SoundLog("the input stream went silent when its source changed; opening it again");
    DropServerStream();
    CreateServerStream();
    remade_ = true;
  }

  // With no stream to play them, written blocks come back done at once.
  void GiveBackOutput() {
    if (Input()) {
      return;
    }
    std::array<char, 4096> scratch;
    while (out_device_->Render(scratch.data(), scratch.size()) > 0) {
    }
  }

  // Hands the server as much of the queued output as it asks for (a lone
  // block whole, once the level has settled), never padding: a shortfall is
  // the server's to fill, and the next written block goes out as soon as it
  // is queued.
  void Feed() {
    for (;;) {
      const std::size_t writable = pa_stream_writable_size(stream_);
      if (writable == static_cast<std::size_t>(-1)) {
        return;
      }
      std::size_t room = out_device_->ToTake(writable);
      if (room == 0) {
        return;
      }
      void* data = nullptr;
      if (pa_stream_begin_write(stream_, &data, &room) < 0 || data == nullptr) {
        return;
      }
      AskForTiming();
      const std::size_t held = Held(writable);
      std::size_t produced = out_device_->Render(static_cast<char*>(data), room, held);
      produced -= produced % format_.nBlockAlign;
      if (produced == 0) {
        pa_stream_cancel_write(stream_);
        return;
      }
      // Starting, or starting again after running dry: a cushion of silence
      // ahead of the sound, as the server plays from the first byte it has.
      const bool restarting = std::exchange(restart_, false);
      const auto offset = static_cast<std::int64_t>(
          CushionAhead(restarting, restarting && out_device_->TakeStallCut(), writable,
                       pa_stream_get_buffer_attr(stream_)->tlength, lengths_.cushion));
      pa_stream_write(stream_, data, produced, nullptr, offset, PA_SEEK_RELATIVE);
      if (produced < room) {
        return;
      }
    }
  }

  // Asks the server for its timing when the last report is old, from a wake-up
  // the server's request caused anyway: no timer of its own, and no more than
  // a request and its reply every kTimingAge while sound flows.
  void AskForTiming() {
    if (timing_asked_ != nullptr) {
      return;
    }
    // A report from before playback started (or started again) says nothing
    // of the sound passed on since: it is renewed at once.
    if (const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        timing != nullptr && timing->playing != 0 && !timing_stale_ &&
        UsecSince(timing->timestamp) < static_cast<std::int64_t>(kTimingAge.count())) {
      return;
    }
    timing_asked_ = pa_stream_update_timing_info(stream_, &PulseStream::TimingArrived, this);
    timing_stale_ = false;
  }

  static void TimingArrived(pa_stream* /*stream*/, int /*success*/, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    pa_operation_unref(std::exchange(me->timing_asked_, nullptr));
  }

  // Microseconds since `when` on the system clock the reports are stamped by;
  // none for a report stamped ahead of it.
  static std::int64_t UsecSince(const timeval& when) {
    timeval now{};
    pa_gettimeofday(&now);
    return pa_timeval_cmp(&now, &when) > 0 ? static_cast<std::int64_t>(pa_timeval_diff(&now, &when))
                                           : 0;
  }

  // What the server holds of this stream and has not played yet, by its own
  // account. libpulse's request accounting (the target less what the server
  // has asked for) is libpulse's, not the server's: it moves a minimum request
  // at a time, when a request arrives, and nothing in it shows sound the server
  // kept after a stall. It stands in only until the first timing report. What
  // the sink holds counts: the read index moves in the sink's steps (0 to 11
  // ms on a null sink) and only the position the sink plays at, read index
  // less the sink's latency, runs steadily between reports.
  std::size_t Held(std::size_t writable) const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr || timing->write_index_corrupt != 0 || timing->read_index_corrupt != 0) {
      const std::size_t target = pa_stream_get_buffer_attr(stream_)->tlength;
      return target > writable ? target - writable : 0;
    }
    PlaybackTiming reported;
    reported.writeIndex = timing->write_index;
    reported.readIndex = timing->read_index;
    reported.sinkUsec = static_cast<std::int64_t>(timing->sink_usec);
    reported.playing = timing->playing != 0;
    reported.elapsedUsec = UsecSince(timing->timestamp);
    return ServerHeld(reported, format_);
  }

  // What the server granted: the first thing a report on latency needs. Told
  // when the stream is ready, and again whenever the server changes it (a
  // move to another device brings lengths of its own).
  void Granted() {
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
    const char* device = pa_stream_get_device_name(stream_);
    auto ms = [this](std::uint32_t bytes) {
      return 1000.0 * bytes / (format_.nSamplesPerSec * format_.nBlockAlign);
    };
    if (Input()) {
      SoundLog(
          "input stream on %s: fragment %u bytes (%.1f ms), "
          "maximum %u bytes",
          device != nullptr ? device : "?", granted->fragsize, ms(granted->fragsize),
          granted->maxlength);
    } else {
      SoundLog(
          "output stream on %s: target %u bytes (%.1f ms), prebuffer %u "
          "(%.1f ms), minimum request %u (%.1f ms), maximum %u bytes",
          device != nullptr ? device : "?", granted->tlength, ms(granted->tlength), granted->prebuf,
          ms(granted->prebuf), granted->minreq, ms(granted->minreq), granted->maxlength);
    }
  }

  static void StateCallback(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
      if (std::exchange(me->refused_, false)) {
        SoundLog("the %s stream is back", me->What());
      }
      me->Began();
      return;
    }
    // A stream that fails with its server is the connection's to report.
    if (state == PA_STREAM_FAILED && me->context_ != nullptr &&
        pa_context_get_state(me->context_) == PA_CONTEXT_READY) {
      me->Refused();
    }
  }

  static void ReadCallback(pa_stream* stream, std::size_t /*bytes*/, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    const void* data = nullptr;
    std::size_t count = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &count) < 0 || count == 0) {
        break;
      }
      // A hole (no data) is sound the server lost: nothing to deliver.
      if (data != nullptr) {
        me->in_device_->Capture(static_cast<const char*>(data), count);
        if (me->dead_watch_.Delivered(static_cast<const char*>(data), count)) {
          me->remake_.Start<PulseStream, &PulseStream::Remake>(me, std::chrono::milliseconds(0));
        }
      }
      pa_stream_drop(stream);
    }
    LogCountersWhenChanged();
  }

  static void WriteCallback(pa_stream* /*stream*/, std::size_t /*bytes*/, void* self) {
    static_cast<PulseStream*>(self)->Feed();
    LogCountersWhenChanged();
  }

  static void UnderflowCallback(pa_stream* /*stream*/, void* self) {
    TheWaveCounters().serverUnderruns.fetch_add(1, std::memory_order_relaxed);
    auto* me = static_cast<PulseStream*>(self);
    me->restart_ = true;
    me->out_device_->RanDry();
    // The server stopped passing the stream on: its last report is no guide.
    me->timing_stale_ = true;
    LogCountersWhenChanged();
  }

  // The stream began (or began again): what the server granted is told, and
  // the output's level is measured afresh. An input opened again after it
  // went dead is, to the output, an input moved: its level is kept, and what
  // stands above it goes.
  void Began() {
    Granted();
    if (Input()) {
      dead_watch_.Began();
      if (std::exchange(remade_, false)) {
        connection_->StreamMoved();
      }
    } else {
      out_device_->SoundSideChanged();
    }
  }

  // The stream went to another device (the user chose it, or the one it
  // played on went): the output keeps its level across the move, its own or
  // the input's, whose new source may hand over a rush of sound.
  static void MovedCallback(pa_stream* /*stream*/, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    me->Granted();
    if (me->Input()) {
      me->dead_watch_.Began();
    }
    me->connection_->StreamMoved();
  }

  void StreamMoved() override {
    if (!Input()) {
      out_device_->SoundSideMoved();
    }
  }

  // New lengths (PipeWire's pulse server changes them with its graph's
  // cycle): told. The level is the policy's to follow or play away.
  static void BufferAttrCallback(pa_stream* /*stream*/, void* self) {
    static_cast<PulseStream*>(self)->Granted();
  }

  const std::shared_ptr<PulseConnection> connection_;
  WaveInDevice* const in_device_ = nullptr;
  WaveOutDevice* const out_device_ = nullptr;
  const WAVEFORMATEX format_;
  const std::optional<std::string> device_name_;  // none: the server's default

  pa_context* context_ = nullptr;  // while the connection is up
  pa_stream* stream_ = nullptr;
  bool lost_ = false;      // no server to play to: output comes back at once
  bool restart_ = false;   // the next write starts playback afresh
  OutputLengths lengths_;  // what an output asks of the server
  bool refused_ = false;   // the server turned the stream down, and it is not back yet
  pa_operation* timing_asked_ = nullptr;  // a timing update on its way
  bool timing_stale_ = false;             // the last timing update is out of date
  PulseWake wake_;                        // an output block was written
  DeadInputWatch dead_watch_;             // whether an input went dead
  PulseTimer remake_;                     // an input that went dead is made afresh
  bool remade_ = false;                   // and is not ready yet
};

template <typename Device>
MMRESULT Open(UINT deviceId, Device& device, bool input, std::unique_ptr<WaveStream>& stream) {
  if (deviceId != WAVE_MAPPER && deviceId > kLastDeviceNumber) {
    return MMSYSERR_BADDEVICEID;
  }
  const char* server = std::getenv("PULSE_SERVER");
  auto connection = PulseConnection::To(server != nullptr ? server : "");
  std::optional<std::string> name;
  if (deviceId != WAVE_MAPPER) {
    const auto names = connection->DeviceNames(input, kListTimeout);
    if (!names) {
      return MMSYSERR_NODRIVER;
    }
    if (deviceId >= names->size()) {
      return MMSYSERR_BADDEVICEID;
    }
    name = (*names)[deviceId];
  }
  auto opened = std::make_unique<PulseStream>(device, std::move(connection), std::move(name));
  opened->Start();
  stream = std::move(opened);
  return MMSYSERR_NOERROR;
}

}  // namespace

std::size_t ServerHeld(const PlaybackTiming& timing, const WAVEFORMATEX& format) {
  const auto bytesIn = [&](std::int64_t usec) {
    return usec * static_cast<std::int64_t>(format.nSamplesPerSec) / 1000000 *
           static_cast<std::int64_t>(FrameBytes(format));
  };
  std::int64_t held = timing.writeIndex - timing.readIndex;
  if (timing.playing) {
    // The sink plays at the stream's own rate.
    held += bytesIn(timing.sinkUsec) - bytesIn(timing.elapsedUsec);
  }
  if (held <= 0) {
    return 0;
  }
  const auto bytes = static_cast<std::size_t>(held);
  return bytes - bytes % FrameBytes(format);
}

std::uint32_t InputFragmentFor(const WAVEFORMATEX& format) {
  return static_cast<std::uint32_t>(
      std::max<std::size_t>(DeliveryFrames(format.nSamplesPerSec) / 4, 1) * FrameBytes(format));
}

OutputLengths OutputLengthsFor(const WAVEFORMATEX& format, bool onPipeWire) {
  const auto bytes = [&](double seconds) {
    return static_cast<std::uint32_t>(BytesFor(format, seconds));
  };
  const auto block = static_cast<std::uint32_t>(DeliveryBytes(format));
  OutputLengths lengths;
  lengths.cushion = static_cast<std::uint32_t>(CushionBytes(format));
  lengths.target = onPipeWire ? block + block / 2 : block + lengths.cushion;
  lengths.prebuffer = lengths.cushion;
  // Half a block a request: the server's own choice, about 15 ms, woke the
  // loop three or four times a block, most often with nothing to write.
  lengths.minimumRequest = bytes(kDeliverySeconds / 2);
  return lengths;
}

std::size_t CushionAhead(bool restarting, bool stallCut, std::size_t writable, std::size_t target,
                         std::size_t cushion) {
  return restarting && !stallCut && writable >= target ? cushion : 0;
}

MMRESULT PulseWaveDriver::OpenInput(UINT deviceId, WaveInDevice& device,
                                    std::unique_ptr<WaveStream>& stream) {
  return Open(deviceId, device, true, stream);
}

MMRESULT PulseWaveDriver::OpenOutput(UINT deviceId, WaveOutDevice& device,
                                     std::unique_ptr<WaveStream>& stream) {
  return Open(deviceId, device, false, stream);
}
