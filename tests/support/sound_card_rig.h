#pragma once
// The sound card tests' rig, on a real sound stack: the PulseAudio server of
// tools/sound-server.sh (sinks of each test's own on it, tones played into
// them and recorded from them), the program's side through the operations,
// and servers of a test's own.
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

inline constexpr DWORD kBlockBytes = 1024;
inline constexpr double kToneAmplitude = 0.5;
// The sinks of the test server.
inline constexpr int kSinkRate = 11025;

// ---- signals

// Windows in half a second: a stretch of sound this long, unbroken, rules out
// faults that drop or repeat pieces all along, and is still found on a loaded
// machine whose scheduling breaks the sound now and then.
inline std::size_t HalfASecond(double rate) {
  return static_cast<std::size_t>(rate / 2 / 256);
}

// Mono floats from PCM bytes in `format` (channels mixed).
inline void AppendPcm(const char* bytes, std::size_t count, const WAVEFORMATEX& format,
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
inline void FillTone(char* bytes, std::size_t count, const WAVEFORMATEX& format, double frequency,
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

inline std::vector<char> ToneBytes(double seconds, double frequency) {
  const WAVEFORMATEX format = PcmFormat(kSinkRate, 16, 1);
  std::vector<char> bytes(static_cast<std::size_t>(seconds * kSinkRate) * 2);
  FillTone(bytes.data(), bytes.size(), format, frequency, 0);
  return bytes;
}

// ---- the server's side

// Runs pactl, on `server` when one is named; its output, or nothing when it
// failed. With `retryRefused`, a refused connection is tried again for up to
// 3 s: with many tests starting side by side, the shared server's queue of
// connections fills for a moment and it refuses the rest.
inline std::optional<QString> Pactl(const QStringList& arguments, const QString& server = {},
                                    bool retryRefused = true) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "C");  // the refusal is told in words
  if (!server.isEmpty()) {
    environment.insert("PULSE_SERVER", server);
  }
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    QProcess pactl;
    pactl.setProcessEnvironment(environment);
    pactl.start("pactl", arguments);
    if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit) {
      return std::nullopt;
    }
    if (pactl.exitCode() == 0) {
      return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    }
    if (!retryRefused || !pactl.readAllStandardError().contains("Connection refused") ||
        clock.elapsed() > 3000) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

inline bool ServerAnswers() {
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

inline DriverMaker PortAudio(SoundCardOptions options = {}) {
  return [options] { return std::make_shared<PortAudioWaveDriver>(options); };
}

inline std::shared_ptr<WaveDriver> Pulse() {
  return std::make_shared<PulseWaveDriver>();
}

// This process's streams on the server: its recording and playing streams.
inline int OurServerStreams() {
  const QString ours =
      QString("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
  int count = 0;
  for (const char* kind : {"sink-inputs", "source-outputs"}) {
    count += static_cast<int>(Pactl({"list", kind}).value_or("").count(ours));
  }
  return count;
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
  // Not tried again when refused: a server stopped or not yet up is what the
  // tests ask about.
  std::optional<QString> Pactl(const QStringList& arguments) const {
    return ::Pactl(arguments, address_, false);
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
