// The sound card drivers on a real sound stack, each on the PulseAudio server of
// tools/sound-server.sh: the sound-server driver through libpulse, and PortAudio
// through ALSA's pulse plugin; on null sinks: one the program records (through
// its monitor), one it plays to.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "classlib/hidden_window.h"
#include "support/event_loop.h"
#include "support/tone_analysis.h"
#include "wave/drivers/portaudio_session.h"
#include "wave/drivers/portaudio_wave_driver.h"
#include "wave/drivers/pulse_wave_driver.h"
#include "wave/wave_api.h"

// Under LeakSanitizer: ALSA unloads its plugins before the leak check, so what
// they leak can be told apart (and suppressed, tools/lsan.supp) only by the
// ALSA frames further up the stack, which the fast unwinder does not reach.
extern "C" const char* __lsan_default_options() {
  return "fast_unwind_on_malloc=0";
}

namespace {

constexpr DWORD kBlockBytes = 1024;
constexpr double kToneAmplitude = 0.5;
// The sinks of the test server.
constexpr int kSinkRate = 11025;

// ---- signals

// Windows in half a second: a stretch of sound this long, unbroken, rules out
// faults that drop or repeat pieces all along, and is still found on a loaded
// machine whose scheduling breaks the sound now and then.
std::size_t HalfASecond(double rate) {
  return static_cast<std::size_t>(rate / 2 / 256);
}

// Mono floats from PCM bytes in `format` (channels mixed).
void AppendPcm(const char* bytes, std::size_t count, const WAVEFORMATEX& format,
               std::vector<float>& out) {
  const std::size_t frames = count / format.nBlockAlign;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    float sum = 0;
    for (std::size_t c = 0; c < format.nChannels; ++c) {
      const char* at = bytes + frame * format.nBlockAlign + c * format.wBitsPerSample / 8;
      if (format.wBitsPerSample == 8) {
        sum += static_cast<float>(static_cast<unsigned char>(*at) - 128) / 128.0f;
      } else {
        std::int16_t sample;
        std::memcpy(&sample, at, 2);
        sum += static_cast<float>(sample) / 32768.0f;
      }
    }
    out.push_back(sum / static_cast<float>(format.nChannels));
  }
}

// A sine in `format`, continuing from frame `start`.
void FillTone(char* bytes, std::size_t count, const WAVEFORMATEX& format, double frequency,
              std::int64_t start) {
  const std::size_t frames = count / format.nBlockAlign;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const double t = static_cast<double>(start + static_cast<std::int64_t>(frame)) /
                     static_cast<double>(format.nSamplesPerSec);
    const double value = kToneAmplitude * std::sin(2 * std::numbers::pi * frequency * t);
    for (std::size_t c = 0; c < format.nChannels; ++c) {
      char* at = bytes + frame * format.nBlockAlign + c * format.wBitsPerSample / 8;
      if (format.wBitsPerSample == 8) {
        *at = static_cast<char>(static_cast<unsigned char>(std::lround(value * 127) + 128));
      } else {
        const auto sample = static_cast<std::int16_t>(std::lround(value * 32767));
        std::memcpy(at, &sample, 2);
      }
    }
  }
}

std::vector<char> ToneBytes(double seconds, double frequency) {
  const WAVEFORMATEX format = PcmFormat(kSinkRate, 16, 1);
  std::vector<char> bytes(static_cast<std::size_t>(seconds * kSinkRate) * 2);
  FillTone(bytes.data(), bytes.size(), format, frequency, 0);
  return bytes;
}

// ---- the server's side

// Runs pactl; its output, or nothing when it failed.
std::optional<QString> Pactl(const QStringList& arguments) {
  QProcess pactl;
  pactl.start("pactl", arguments);
  if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit ||
      pactl.exitCode() != 0) {
    return std::nullopt;
  }
  return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

bool ServerAnswers() {
  return Pactl({"info"}).has_value();
}

// Plays into a sink what the program is to record, in real time.
class MicPlayer {
 public:
  // On the server PULSE_SERVER names, or on `server`.
  MicPlayer(const QString& sink, double frequency, const QString& server = {}) {
    if (!server.isEmpty()) {
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("PULSE_SERVER", server);
      process_.setProcessEnvironment(environment);
    }
    process_.start("pacat", {"--playback", "--device=" + sink, "--rate=11025", "--channels=1",
                             "--format=s16le", "--latency-msec=20"});
    process_.waitForStarted(5000);
    const std::vector<char> tone = ToneBytes(20, frequency);
    process_.write(tone.data(), static_cast<qint64>(tone.size()));
  }
  ~MicPlayer() {
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
};

// Records what reaches a sink.
class SpeakerRecorder {
 public:
  explicit SpeakerRecorder(const QString& sink) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
      const QByteArray bytes = process_.readAllStandardOutput();
      AppendPcm(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                PcmFormat(kSinkRate, 16, 1), samples);
    });
    process_.start("parec", {"--device=" + sink + ".monitor", "--rate=11025", "--channels=1",
                             "--format=s16le", "--latency-msec=10"});
  }
  ~SpeakerRecorder() {
    process_.kill();
    process_.waitForFinished(5000);
  }

  std::vector<float> samples;

 private:
  QProcess process_;
};

// ---- the program's side, through the operations

// Records as a component does: three buffers, each added again when it comes back.
class Recorder {
 public:
  explicit Recorder(const WAVEFORMATEX& format)
      : format_(format), window_(AllocateHWnd(TWndMethod(this, &Recorder::WndProc))) {}
  ~Recorder() { DeallocateHWnd(window_); }

  MMRESULT Open(UINT deviceId) {
    const MMRESULT result = waveInOpen(&handle_, deviceId, &format_, window_, 0, CALLBACK_WINDOW);
    if (result != MMSYSERR_NOERROR) {
      return result;
    }
    for (auto& buffer : buffers_) {
      buffer.data.resize(kBlockBytes);
      buffer.header.lpData = buffer.data.data();
      buffer.header.dwBufferLength = kBlockBytes;
      EXPECT_EQ(waveInPrepareHeader(handle_, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      EXPECT_EQ(waveInAddBuffer(handle_, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    open_ = true;
    return waveInStart(handle_);
  }

  void Close() {
    if (!open_) {
      return;
    }
    open_ = false;
    EXPECT_EQ(waveInReset(handle_), MMSYSERR_NOERROR);
    for (auto& buffer : buffers_) {
      EXPECT_EQ(waveInUnprepareHeader(handle_, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveInClose(handle_), MMSYSERR_NOERROR);
  }

  std::vector<float> samples;  // mono, as recorded
  int blocks = 0;
  std::function<void(const char*, std::size_t)> onBlock;  // each block, as it comes

 private:
  void WndProc(TMessage& message) {
    if (message.Msg != MM_WIM_DATA || message.WParam != handle_) {
      return;
    }
    auto* header = reinterpret_cast<WAVEHDR*>(message.LParam);
    AppendPcm(header->lpData, header->dwBytesRecorded, format_, samples);
    ++blocks;
    if (onBlock && open_) {
      onBlock(header->lpData, header->dwBytesRecorded);
    }
    if (open_) {
      EXPECT_EQ(waveInAddBuffer(handle_, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
  }

  struct Buffer {
    std::vector<char> data;
    WAVEHDR header;
  };

  const WAVEFORMATEX format_;
  const HWND window_;
  HWAVEIN handle_ = 0;
  bool open_ = false;
  std::array<Buffer, 3> buffers_;
};

// Plays a tone as a component does: a few blocks queued, each refilled and
// written again when it comes back, until `seconds` are written.
class Player {
 public:
  Player(const WAVEFORMATEX& format, double frequency, double seconds)
      : format_(format),
        frequency_(frequency),
        total_frames_(static_cast<std::int64_t>(seconds * format.nSamplesPerSec)),
        window_(AllocateHWnd(TWndMethod(this, &Player::WndProc))) {}
  ~Player() { DeallocateHWnd(window_); }

  MMRESULT Open(UINT deviceId) {
    const MMRESULT result = waveOutOpen(&handle_, deviceId, &format_, window_, 0, CALLBACK_WINDOW);
    open_ = result == MMSYSERR_NOERROR;
    return result;
  }

  void Start() {
    for (auto& buffer : buffers_) {
      buffer.data.resize(kBlockBytes);
      buffer.header.lpData = buffer.data.data();
      buffer.header.dwBufferLength = kBlockBytes;
      EXPECT_EQ(waveOutPrepareHeader(handle_, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    started_.start();
    for (auto& buffer : buffers_) {
      WriteNext(buffer.header);
    }
  }

  bool Finished() const { return done_ == written_ && written_frames_ >= total_frames_; }
  qint64 SinceStart() const { return started_.elapsed(); }

  void Close() {
    if (!open_) {
      return;
    }
    open_ = false;
    EXPECT_EQ(waveOutReset(handle_), MMSYSERR_NOERROR);
    for (auto& buffer : buffers_) {
      EXPECT_EQ(waveOutUnprepareHeader(handle_, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveOutClose(handle_), MMSYSERR_NOERROR);
  }

 private:
  void WriteNext(WAVEHDR& header) {
    if (written_frames_ >= total_frames_) {
      return;
    }
    FillTone(header.lpData, header.dwBufferLength, format_, frequency_, written_frames_);
    written_frames_ += header.dwBufferLength / format_.nBlockAlign;
    ++written_;
    EXPECT_EQ(waveOutWrite(handle_, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }

  void WndProc(TMessage& message) {
    if (message.Msg != MM_WOM_DONE || message.WParam != handle_) {
      return;
    }
    ++done_;
    if (open_) {
      WriteNext(*reinterpret_cast<WAVEHDR*>(message.LParam));
    }
  }

  struct Buffer {
    std::vector<char> data;
    WAVEHDR header;
  };

  const WAVEFORMATEX format_;
  const double frequency_;
  const std::int64_t total_frames_;
  const HWND window_;
  HWAVEOUT handle_ = 0;
  bool open_ = false;
  std::int64_t written_frames_ = 0;
  int written_ = 0;
  int done_ = 0;
  QElapsedTimer started_;
  std::array<Buffer, 4> buffers_;
};

// ---- tests

// Each test gets a mic and a speaker sink of its own on the shared server (like
// its mic and speaker), made this process's default source and sink, so that
// tests running side by side do not hear each other.
class SoundCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ServerAnswers())
        << "No sound server answers: ctest starts the private one of tools/sound-server.sh; "
           "run alone, the binary needs eval \"$(bash tools/sound-server.sh start)\" first.";
    const QString suffix = QString::number(QCoreApplication::applicationPid());
    mic = "mic_" + suffix;
    speaker = "speaker_" + suffix;
    for (const QString& sink : {mic, speaker}) {
      const auto module = Pactl(
          {"load-module", "module-null-sink", "sink_name=" + sink, "rate=11025", "channels=1"});
      ASSERT_TRUE(module.has_value()) << "cannot add a sink to the sound server";
      modules_.push_back(*module);
    }
    qputenv("PULSE_SOURCE", (mic + ".monitor").toUtf8());
    qputenv("PULSE_SINK", speaker.toUtf8());
  }
  void TearDown() override {
    SetWaveDriver(nullptr);
    qunsetenv("PULSE_SOURCE");
    qunsetenv("PULSE_SINK");
    for (const QString& module : modules_) {
      Pactl({"unload-module", module});
    }
  }

  QString mic;
  QString speaker;

 private:
  std::vector<QString> modules_;
};

using DriverMaker = std::function<std::shared_ptr<WaveDriver>()>;

DriverMaker PortAudio(SoundCardOptions options = {}) {
  return [options] { return std::make_shared<PortAudioWaveDriver>(options); };
}

std::shared_ptr<WaveDriver> Pulse() {
  return std::make_shared<PulseWaveDriver>();
}

struct DriverCase {
  const char* name;
  DriverMaker make;
};

const DriverCase kDrivers[] = {{"Pulse", Pulse}, {"PortAudio", PortAudio()}};

void PrintTo(const DriverCase& tested, std::ostream* out) {
  *out << tested.name;
}

class SoundCardDriverTest : public SoundCardTest, public ::testing::WithParamInterface<DriverCase> {
 protected:
  void SetUp() override {
    SoundCardTest::SetUp();
    SetWaveDriver(GetParam().make());
  }
};

INSTANTIATE_TEST_SUITE_P(Drivers, SoundCardDriverTest, ::testing::ValuesIn(kDrivers),
                         [](const auto& tested) { return std::string(tested.param.name); });

struct FormatCase {
  const char* name;
  DriverMaker make;
  WAVEFORMATEX format;
};

void PrintTo(const FormatCase& tested, std::ostream* out) {
  *out << tested.name;
}

class SoundCardFormatTest : public SoundCardTest, public ::testing::WithParamInterface<FormatCase> {
 protected:
  void SetUp() override {
    SoundCardTest::SetUp();
    SetWaveDriver(GetParam().make());
  }
};

const FormatCase kFormats[] = {
    {"Pulse", Pulse, PcmFormat(11025, 16, 1)},
    // The server converts rate, channels and sample format.
    {"PulseStereo8Bit", Pulse, PcmFormat(22050, 8, 2)},
    {"PortAudio", PortAudio(), PcmFormat(11025, 16, 1)},
    // The device runs at 48000 Hz, the stand-in converts.
    {"PortAudioResampled", PortAudio({.deviceRate = 48000}), PcmFormat(11025, 16, 1)},
    {"PortAudioStereo8Bit", PortAudio(), PcmFormat(22050, 8, 2)},
};

TEST_P(SoundCardFormatTest, RecordedBuffersHoldTheToneTheServerPlays) {
  constexpr double kFrequency = 1000;
  const WAVEFORMATEX& format = GetParam().format;
  const double rate = format.nSamplesPerSec;
  MicPlayer player(mic, kFrequency);
  QElapsedTimer clock;
  clock.start();
  Recorder recorder(format);
  ASSERT_EQ(recorder.Open(WAVE_MAPPER), MMSYSERR_NOERROR);

  // The first input can come late (the server's), then the tone unbroken.
  int blocksSeen = 0;
  const bool heard = ProcessEventsUntil(
      [&] {
        return std::exchange(blocksSeen, recorder.blocks) != recorder.blocks &&
               FindTone(recorder.samples, kFrequency, rate, kToneAmplitude).longest >=
                   HalfASecond(rate);
      },
      15000);
  const qint64 heardAfter = clock.elapsed();
  recorder.Close();

  ASSERT_TRUE(heard) << "recorded " << recorder.blocks
                     << " blocks without half a second of the tone unbroken";
  // Not some other pitch: a wrong rate conversion moves it off 1000 Hz.
  const ToneSpan other = FindTone(recorder.samples, kFrequency * 1.1, rate, kToneAmplitude);
  EXPECT_EQ(other.holding, 0u);
  std::printf("[ measure ] %s: tone recorded %lld ms after the server started playing it\n",
              GetParam().name, static_cast<long long>(heardAfter));
}

TEST_P(SoundCardFormatTest, WrittenBlocksAreHeardOnTheSpeaker) {
  constexpr double kFrequency = 440;
  constexpr double kSeconds = 3;
  SpeakerRecorder monitor(speaker);
  // The monitor delivers silence while the sink is idle: once it does, parec runs.
  ASSERT_TRUE(ProcessEventsUntil([&] { return monitor.samples.size() > 1000; }, 10000));

  Player player(GetParam().format, kFrequency, kSeconds);
  ASSERT_EQ(player.Open(WAVE_MAPPER), MMSYSERR_NOERROR);
  ProcessEventsFor(100);  // what the monitor gave while the device opened
  const std::size_t before = monitor.samples.size();
  player.Start();
  const bool finished = ProcessEventsUntil([&] { return player.Finished(); }, 15000);
  const qint64 playedIn = player.SinceStart();
  ProcessEventsFor(500);  // what is still on its way to the monitor
  player.Close();

  ASSERT_TRUE(finished) << "not every block written came back";
  // Two channels mixed down to the mono sink: PulseAudio averages them,
  // PipeWire keeps their power (3 dB louder); the level between admits both.
  const double level =
      GetParam().format.nChannels > 1 ? kToneAmplitude * std::sqrt(std::sqrt(2.0)) : kToneAmplitude;
  const ToneSpan tone = FindTone(monitor.samples, kFrequency, kSinkRate, level);
  ASSERT_GT(tone.holding, 0u) << "the tone never reached the speaker";
  EXPECT_GE(tone.longest, HalfASecond(kSinkRate)) << "the tone breaks up";
  // All of it is heard, at its pace (give or take stalls of a loaded machine).
  const double heardSeconds = static_cast<double>(tone.Windows() * 256) / kSinkRate;
  EXPECT_GT(heardSeconds, kSeconds - 0.3);
  EXPECT_LT(heardSeconds, kSeconds + 2);
  const double delay =
      static_cast<double>(tone.first * 256 - std::min(before, tone.first * 256)) / kSinkRate;
  std::printf(
      "[ measure ] %s: write to heard at most %.0f ms (includes parec's 10 ms); "
      "%.1f s of blocks played in %lld ms\n",
      GetParam().name, delay * 1000, kSeconds, static_cast<long long>(playedIn));
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundCardFormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(SoundCardTest, PortAudioDeviceNumbersOutsideTheDeviceListAreRefused) {
  SetWaveDriver(PortAudio()());
  // The test server offers two devices each way (ALSA's pulse and default).
  const WAVEFORMATEX format = PcmFormat(11025, 16, 1);
  for (const UINT id : {2u, 9u, 10u, 0xFFFFFFFEu}) {
    HWAVEIN in = 0;
    EXPECT_EQ(waveInOpen(&in, id, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID) << id;
    HWAVEOUT out = 0;
    EXPECT_EQ(waveOutOpen(&out, id, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID) << id;
  }
  for (const UINT id : {0u, 1u}) {
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, id, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR) << id;
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    HWAVEOUT out = 0;
    ASSERT_EQ(waveOutOpen(&out, id, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR) << id;
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(PortAudioSession::Count(), 0);
}

// This process's streams on the server: its recording and playing streams.
int OurServerStreams() {
  const QString ours =
      QString("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
  int count = 0;
  for (const char* kind : {"sink-inputs", "source-outputs"}) {
    count += static_cast<int>(Pactl({"list", kind}).value_or("").count(ours));
  }
  return count;
}

TEST_P(SoundCardDriverTest, QuickOpenCloseCyclesReleaseEverything) {
  const WAVEFORMATEX format = PcmFormat(11025, 16, 1);
  // A device held open keeps the connection to the server alive across the
  // cycles, as the window's input does when its output is opened again.
  HWAVEOUT held = 0;
  ASSERT_EQ(waveOutOpen(&held, WAVE_MAPPER, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  QElapsedTimer connecting;
  connecting.start();
  while (OurServerStreams() < 1 && connecting.elapsed() < 3000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(OurServerStreams(), 1) << "the held output never reached the server";
  QElapsedTimer clock;
  clock.start();
  constexpr int kCycles = 20;
  for (int i = 0; i < kCycles; ++i) {
    HWAVEIN in = 0;
    HWAVEOUT out = 0;
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  }
  std::printf("[ measure ] open and close of an input and an output: %lld ms a cycle\n",
              static_cast<long long>(clock.elapsed() / kCycles));
  // Streams dropped while the server was still making them go once it has made them.
  QElapsedTimer settling;
  settling.start();
  int streams = OurServerStreams();
  while (streams > 1 && settling.elapsed() < 3000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    streams = OurServerStreams();
  }
  EXPECT_LE(streams, 1) << "streams left on the server besides the one held open";
  EXPECT_EQ(waveOutClose(held), MMSYSERR_NOERROR);
  EXPECT_EQ(PortAudioSession::Count(), 0);
}

// A server of the test's own, to take away under open devices, stop, start
// again, or set up with devices of its own: by default a null sink "spare".
class PrivateServer {
 public:
  explicit PrivateServer(
      QStringList modules = {"module-null-sink sink_name=spare rate=11025 channels=1"},
      bool start = true)
      : modules_(std::move(modules)) {
    address_ = "unix:" + dir_.filePath("native");
    if (start) {
      Start();
    }
  }
  ~PrivateServer() { Kill(); }

  void Start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir_.path());
    environment.insert("XDG_RUNTIME_DIR", dir_.path());
    environment.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                             "--log-level=error"};
    for (const QString& module : modules_) {
      arguments << "-L" << module;
    }
    // The socket last: a server that answers has all its devices.
    arguments << "-L"
              << "module-native-protocol-unix auth-anonymous=1 socket=" + dir_.filePath("native");
    process_.start("pulseaudio", arguments);
  }
  void Kill() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  // Freezes the server (or thaws it): it keeps its socket and answers nothing.
  void Freeze(bool frozen) {
    ::kill(static_cast<pid_t>(process_.processId()), frozen ? SIGSTOP : SIGCONT);
  }

  QString Address() const { return address_; }
  std::optional<QString> Pactl(const QStringList& arguments) const {
    QProcess pactl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", address_);
    pactl.setProcessEnvironment(environment);
    pactl.start("pactl", arguments);
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
      return std::nullopt;
    }
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
  }
  bool Answers() const { return Pactl({"info"}).has_value(); }

 private:
  const QStringList modules_;
  QTemporaryDir dir_;
  QProcess process_;
  QString address_;
};

// Runs `open` with PULSE_SERVER (and nothing else) naming `server`, as a
// desktop whose session runs that server; the test's sinks are not there.
template <typename Open>
void WithServer(const PrivateServer& server, Open open) {
  qunsetenv("PULSE_SOURCE");
  qunsetenv("PULSE_SINK");
  const QByteArray shared = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", server.Address().toUtf8());
  open();
  shared.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", shared);
}

// Streams whose server dies stop delivering; closing them still works, at once.
TEST_P(SoundCardDriverTest, DevicesWhoseServerDiesStillClose) {
  PrivateServer server;
  ASSERT_TRUE(ProcessEventsUntil([&] { return server.Answers(); }, 10000));
  const WAVEFORMATEX format = PcmFormat(11025, 16, 1);
  Recorder recorder(format);
  Player player(format, 440, 10);
  MMRESULT recorderOpened = MMSYSERR_ERROR;
  MMRESULT playerOpened = MMSYSERR_ERROR;
  WithServer(server, [&] {
    recorderOpened = recorder.Open(WAVE_MAPPER);
    playerOpened = player.Open(WAVE_MAPPER);
  });
  ASSERT_EQ(recorderOpened, MMSYSERR_NOERROR);
  ASSERT_EQ(playerOpened, MMSYSERR_NOERROR);
  player.Start();
  // Mid-stream: both directions running.
  ASSERT_TRUE(ProcessEventsUntil([&] { return recorder.blocks > 0; }, 10000));

  server.Kill();
  ProcessEventsFor(500);
  QElapsedTimer clock;
  clock.start();
  recorder.Close();
  player.Close();
  EXPECT_LT(clock.elapsed(), 5000);

  // The shared server is still reached afterwards.
  Recorder again(format);
  EXPECT_EQ(again.Open(WAVE_MAPPER), MMSYSERR_NOERROR);
  again.Close();
}

// ---- the sound-server driver on servers of the tests' own

// Whether the last quarter second of `samples` holds the tone, at any level
// well above the noise (the servers' own tone sources play below full scale).
bool EndsInTone(const std::vector<float>& samples, std::size_t from, double frequency) {
  constexpr std::size_t kWindow = 2756;
  if (samples.size() < from + kWindow) {
    return false;
  }
  const auto window = std::span(samples).last(kWindow);
  const double amplitude = ToneAmplitude(window, frequency, kSinkRate);
  double power = 0;
  for (const float sample : window) {
    power += static_cast<double>(sample) * sample;
  }
  power /= static_cast<double>(window.size());
  return amplitude > 0.05 && amplitude * amplitude / 2 > 0.8 * power;
}

// Whether the tone reaches `sink` of `server` within `timeoutMs`.
bool ToneReaches(const PrivateServer& server, const QString& sink, double frequency,
                 int timeoutMs = 10000) {
  QProcess parec;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PULSE_SERVER", server.Address());
  parec.setProcessEnvironment(environment);
  std::vector<float> samples;
  QObject::connect(&parec, &QProcess::readyReadStandardOutput, [&] {
    const QByteArray bytes = parec.readAllStandardOutput();
    AppendPcm(bytes.constData(), static_cast<std::size_t>(bytes.size()),
              PcmFormat(kSinkRate, 16, 1), samples);
  });
  parec.start("parec", {"--device=" + sink + ".monitor", "--rate=11025", "--channels=1",
                        "--format=s16le", "--latency-msec=10"});
  const bool heard =
      ProcessEventsUntil([&] { return EndsInTone(samples, 0, frequency); }, timeoutMs);
  parec.kill();
  parec.waitForFinished(5000);
  return heard;
}

// Plays what it is given as the program does: each block copied into a free
// one of a few buffers and written; a buffer is free again once done.
class BlockWriter {
 public:
  explicit BlockWriter(const WAVEFORMATEX& format)
      : format_(format), window_(AllocateHWnd(TWndMethod(this, &BlockWriter::WndProc))) {}
  ~BlockWriter() { DeallocateHWnd(window_); }

  MMRESULT Open(UINT deviceId) {
    const MMRESULT result = waveOutOpen(&handle_, deviceId, &format_, window_, 0, CALLBACK_WINDOW);
    if (result != MMSYSERR_NOERROR) {
      return result;
    }
    for (auto& buffer : buffers_) {
      buffer.data.resize(kBlockBytes);
      buffer.header.lpData = buffer.data.data();
      buffer.header.dwBufferLength = kBlockBytes;
      EXPECT_EQ(waveOutPrepareHeader(handle_, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    open_ = true;
    return MMSYSERR_NOERROR;
  }

  void Write(const char* data, std::size_t size) {
    for (auto& buffer : buffers_) {
      if ((buffer.header.dwFlags & WHDR_INQUEUE) == 0 && size <= kBlockBytes) {
        std::memcpy(buffer.data.data(), data, size);
        buffer.header.dwBufferLength = static_cast<DWORD>(size);
        EXPECT_EQ(waveOutWrite(handle_, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ++written;
        return;
      }
    }
  }

  void Close() {
    if (!std::exchange(open_, false)) {
      return;
    }
    EXPECT_EQ(waveOutReset(handle_), MMSYSERR_NOERROR);
    for (auto& buffer : buffers_) {
      EXPECT_EQ(waveOutUnprepareHeader(handle_, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveOutClose(handle_), MMSYSERR_NOERROR);
  }

  int written = 0;
  int done = 0;

 private:
  void WndProc(TMessage& message) {
    if (message.Msg == MM_WOM_DONE && message.WParam == handle_) {
      ++done;
    }
  }

  struct Buffer {
    std::vector<char> data;
    WAVEHDR header;
  };

  const WAVEFORMATEX format_;
  const HWND window_;
  HWAVEOUT handle_ = 0;
  bool open_ = false;
  std::array<Buffer, 8> buffers_;
};

// The program's path on a server of the test's own: a 1000 Hz tone played into
// the sink "mic" and recorded from its monitor, every block played to the sink
// "spare".
class PassThroughTest : public SoundCardTest {
 protected:
  static constexpr double kFrequency = 1000;

  void SetUp() override {
    SoundCardTest::SetUp();
    SetWaveDriver(Pulse());
    recorder.onBlock = [this](const char* data, std::size_t size) { writer.Write(data, size); };
  }
  void TearDown() override {
    recorder.Close();
    writer.Close();
    SoundCardTest::TearDown();
  }

  void Open() {
    WithServer(server, [&] {
      EXPECT_EQ(recorder.Open(WAVE_MAPPER), MMSYSERR_NOERROR);
      EXPECT_EQ(writer.Open(WAVE_MAPPER), MMSYSERR_NOERROR);
    });
  }
  // The defaults are the server's own, set on every start; the tone plays
  // while it runs.
  bool ServerReady() {
    if (!ProcessEventsUntil([&] { return server.Answers(); }, 10000) ||
        !server.Pactl({"set-default-source", "mic.monitor"}) ||
        !server.Pactl({"set-default-sink", "spare"})) {
      return false;
    }
    mic.emplace("mic", kFrequency, server.Address());
    return true;
  }
  bool SoundFlows() {
    const std::size_t from = recorder.samples.size();
    return ProcessEventsUntil([&] { return EndsInTone(recorder.samples, from, kFrequency); },
                              10000) &&
           ToneReaches(server, "spare", kFrequency);
  }

  const WAVEFORMATEX format = PcmFormat(11025, 16, 1);
  PrivateServer server{{"module-null-sink sink_name=mic rate=11025 channels=1",
                        "module-null-sink sink_name=spare rate=11025 channels=1"},
                       false};
  std::optional<MicPlayer> mic;
  Recorder recorder{format};
  BlockWriter writer{format};
};

TEST_F(PassThroughTest, SoundComesBackWhenTheServerStartsAgain) {
  server.Start();
  ASSERT_TRUE(ServerReady());
  Open();
  ASSERT_TRUE(SoundFlows()) << "no sound before the server went";

  server.Kill();
  mic.reset();
  // Blocks written from now on come back at once, unplayed; input waits.
  ProcessEventsFor(1000);
  const int blocks = recorder.blocks;
  for (int i = 0; i < 3; ++i) {
    writer.Write(std::vector<char>(kBlockBytes).data(), kBlockBytes);
  }
  EXPECT_TRUE(ProcessEventsUntil([&] { return writer.done == writer.written; }, 5000));
  ProcessEventsFor(500);
  EXPECT_EQ(recorder.blocks, blocks) << "input delivered while no server ran";

  server.Start();
  ASSERT_TRUE(ServerReady());
  EXPECT_TRUE(SoundFlows()) << "no sound after the server came back";
}

TEST_F(PassThroughTest, SoundBeginsWhenAServerStartsAfterTheDevices) {
  Open();
  ProcessEventsFor(1500);
  EXPECT_EQ(recorder.blocks, 0);
  server.Start();
  ASSERT_TRUE(ServerReady());
  EXPECT_TRUE(SoundFlows());
}

// Closing never waits for the server: a frozen one keeps its socket and never answers.
TEST_F(PassThroughTest, ClosingWithAFrozenServerReturnsAtOnce) {
  server.Start();
  ASSERT_TRUE(ServerReady());
  Open();
  ASSERT_TRUE(ProcessEventsUntil([&] { return recorder.blocks > 2 && writer.done > 0; }, 10000));
  server.Freeze(true);
  QElapsedTimer clock;
  clock.start();
  recorder.Close();
  writer.Close();
  const qint64 closedIn = clock.elapsed();
  server.Freeze(false);
  EXPECT_LT(closedIn, 2000);
}

TEST_F(SoundCardTest, PulseDefaultOutputFollowsTheServersDefaultSink) {
  SetWaveDriver(Pulse());
  PrivateServer server({"module-null-sink sink_name=first rate=11025 channels=1",
                        "module-null-sink sink_name=second rate=11025 channels=1"});
  ASSERT_TRUE(ProcessEventsUntil([&] { return server.Answers(); }, 10000));
  ASSERT_TRUE(server.Pactl({"set-default-sink", "first"}));
  Player player(PcmFormat(11025, 16, 1), 440, 60);
  WithServer(server, [&] { ASSERT_EQ(player.Open(WAVE_MAPPER), MMSYSERR_NOERROR); });
  player.Start();
  EXPECT_TRUE(ToneReaches(server, "first", 440));
  ASSERT_TRUE(server.Pactl({"set-default-sink", "second"}));
  EXPECT_TRUE(ToneReaches(server, "second", 440));
  player.Close();
}

// Numbers count the sources that are not monitors, and the sinks, in the
// server's order.
TEST_F(SoundCardTest, PulseDeviceNumbersIndexSourcesAndSinks) {
  SetWaveDriver(Pulse());
  PrivateServer server({"module-null-source source_name=quiet rate=11025",
                        "module-null-sink sink_name=first rate=11025 channels=1",
                        "module-null-sink sink_name=second rate=11025 channels=1"});
  ASSERT_TRUE(ProcessEventsUntil([&] { return server.Answers(); }, 10000));
  const WAVEFORMATEX format = PcmFormat(11025, 16, 1);
  Player player(format, 440, 60);
  WithServer(server, [&] {
    for (const UINT id : {1u, 9u, 10u, 0xFFFFFFFEu}) {
      HWAVEIN in = 0;
      EXPECT_EQ(waveInOpen(&in, id, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID) << id;
    }
    for (const UINT id : {2u, 9u, 10u}) {
      HWAVEOUT out = 0;
      EXPECT_EQ(waveOutOpen(&out, id, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID) << id;
    }
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    ASSERT_EQ(player.Open(1), MMSYSERR_NOERROR);
  });
  player.Start();
  EXPECT_TRUE(ToneReaches(server, "second", 440));
  player.Close();
}

}  // namespace
