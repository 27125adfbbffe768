// The sound-server driver on servers of the tests' own: sound that comes back
// when the server does, a late server, a frozen one, and the server's devices.
#include <sched.h>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "support/sound_card_rig.h"
#include "wave/drivers/pulse_session.h"

namespace {

// The script that starts the tests' sound stack.
constexpr const char* kSoundServerScript = MIRROTONE_SOUND_SERVER_SCRIPT;

// The delivery block is about 46 ms at any rate, and exactly the program's
// block at the program's rate.
TEST(DeliveryBlockTest, SpansAbout46MsOfTheFormatsRate) {
  const struct {
    DWORD rate;
    std::size_t frames;
  } cases[] = {{11025, 512}, {22050, 1024}, {44100, 2048}, {48000, 2229}, {8000, 371}, {0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(DeliveryFrames(c.rate), c.frames) << c.rate;
    EXPECT_EQ(DeliveryBytes(PcmFormat(c.rate, 16, 2)), c.frames * 4) << c.rate;
  }
}

// PipeWire's pulse server is told by the name it reports.
TEST(IsPipeWireTest, ByTheNameTheServerReports) {
  const struct {
    const char* name;
    bool pipewire;
  } cases[] = {
      {"pulseaudio", false},
      {"PulseAudio (on PipeWire 0.3.65)", true},
      {"PulseAudio (on PipeWire 1.2.7)", true},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPipeWire(c.name), c.pipewire) << (c.name != nullptr ? c.name : "none");
  }
}

// The sound loop takes no processor from the thread that wakes it: it runs as
// a batch thread, which waits for the waker to sleep.
TEST(PulseMainLoopTest, RunsAsABatchThread) {
  PulseMainLoop::Instance();
  const auto loopPolicy = [] {
    for (const QString& task :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile name("/proc/self/task/" + task + "/comm");
      if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "wave-pulse") {
        return sched_getscheduler(static_cast<pid_t>(task.toInt()));
      }
    }
    return -1;
  };
  // The loop sets it on its own thread, once it runs.
  EXPECT_TRUE(ProcessEventsUntil([&] { return loopPolicy() == SCHED_BATCH; }))
      << "the loop's policy is " << loopPolicy();
}

// What an output asks of the server: a block and the cushion as the target;
// on PipeWire a block and a half, whose node latency makes its graph run 10.7
// ms steps. Half a block a request; in the format's bytes.
TEST(OutputLengthsTest, ABlockAndTheCushionOrABlockAndAHalfOnPipeWire) {
  const struct {
    const char* what;
    WAVEFORMATEX format;
    bool onPipeWire;
    OutputLengths lengths;
  } cases[] = {
      {"PulseAudio", PcmFormat(11025, 16, 1), false, {1024 + 550, 550, 512, 550}},
      {"PipeWire", PcmFormat(11025, 16, 1), true, {1536, 550, 512, 550}},
      {"PipeWire, 44100 Hz stereo", PcmFormat(44100, 16, 2), true, {12288, 4408, 4096, 4408}},
  };
  for (const auto& c : cases) {
    const OutputLengths lengths = OutputLengthsFor(c.format, c.onPipeWire);
    EXPECT_EQ(lengths.target, c.lengths.target) << c.what;
    EXPECT_EQ(lengths.prebuffer, c.lengths.prebuffer) << c.what;
    EXPECT_EQ(lengths.minimumRequest, c.lengths.minimumRequest) << c.what;
    EXPECT_EQ(lengths.cushion, c.lengths.cushion) << c.what;
  }
}

// An input is delivered in quarter blocks of whole frames, each shorter than
// the output's cushion: a block held back by a piece still comes in time.
TEST(InputFragmentTest, AQuarterBlockWithinTheCushion) {
  const struct {
    WAVEFORMATEX format;
    std::uint32_t bytes;
  } cases[] = {
      {PcmFormat(11025, 16, 1), 256},
      {PcmFormat(44100, 16, 2), 2048},
      {PcmFormat(8000, 8, 1), 92},
  };
  for (const auto& c : cases) {
    const std::uint32_t fragment = InputFragmentFor(c.format);
    EXPECT_EQ(fragment, c.bytes) << c.format.nSamplesPerSec;
    EXPECT_LT(fragment, OutputLengthsFor(c.format, false).cushion) << c.format.nSamplesPerSec;
  }
}

// What the server holds, from its last report and the time since: the sink's
// share counts and plays away only while the stream plays, never past what the
// server holds, in whole frames.
TEST(ServerHeldTest, InterpolatesTheReportWhilePlaying) {
  const WAVEFORMATEX mono = PcmFormat(11025, 16, 1);
  const WAVEFORMATEX stereo = PcmFormat(11025, 16, 2);
  const struct {
    const char* what;
    PlaybackTiming timing;
    const WAVEFORMATEX& format;
    std::size_t held;
  } cases[] = {
      {"just reported", {5000, 3000, 0, true, 0}, mono, 2000},
      {"the sink's share", {5000, 3000, 20000, true, 0}, mono, 2000 + 220 * 2},
      {"10 ms later, playing", {5000, 3000, 20000, true, 10000}, mono, 2000 + 110 * 2},
      {"10 ms later, prebuffering", {5000, 3000, 20000, false, 10000}, mono, 2000},
      {"played past all it held", {5000, 3000, 20000, true, 500000}, mono, 0},
      {"read ahead of written", {3000, 5000, 0, false, 0}, mono, 0},
      {"a part frame", {1003, 0, 0, false, 0}, stereo, 1000},
      {"an hour on", {5000, 3000, 0, true, 3600000000}, mono, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerHeld(c.timing, c.format), c.held) << c.what;
  }
}

// The cushion of silence goes ahead of a write only when playback starts from
// nothing: not when a late block already refilled a stream told to have run
// dry, nor in the middle of sound, nor when what the stream ran dry for was
// cut from the sound (it starts again at its level, cushion included).
TEST(CushionAheadTest, OnlyWhereTheServerHoldsNothingWritten) {
  const struct {
    const char* what;
    bool restarting;
    bool stallCut;
    std::size_t writable;
    std::size_t ahead;
  } cases[] = {
      {"opened", true, false, 1016, 330},
      {"run dry, nothing written since", true, false, 1016, 330},
      {"run dry, a late block written since", true, false, 384, 0},
      {"run dry, asked for more than the target", true, false, 1400, 330},
      {"run dry for a stall, its time cut from the block", true, true, 1016, 0},
      {"playing", false, false, 1016, 0},
      {"playing, asked for a piece", false, false, 392, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CushionAhead(c.restarting, c.stallCut, c.writable, 1016, 330), c.ahead) << c.what;
  }
}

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

// A written block goes to the server from the sound loop's own thread: the
// writer never waits for the loop, though the loop is busy (in the callback
// that delivered the input the block was made from, say), and the block plays
// once the loop is free.
TEST_F(PassThroughTest, WritingNeverWaitsForTheSoundLoop) {
  server.Start();
  ASSERT_TRUE(ServerReady());
  Open();
  ASSERT_TRUE(SoundFlows());
  std::atomic<bool> busy{false};
  std::thread loopUser([&] {
    PulseLock lock;
    busy = true;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  while (!busy) {
    std::this_thread::yield();
  }
  QElapsedTimer clock;
  clock.start();
  writer.Write(std::vector<char>(kBlockBytes).data(), kBlockBytes);
  const qint64 wroteIn = clock.elapsed();
  loopUser.join();
  EXPECT_LT(wroteIn, 500);
  EXPECT_TRUE(ProcessEventsUntil([&] { return writer.done == writer.written; }, 5000))
      << writer.written - writer.done << " written blocks never given back";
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

// A whole sound stack of the test's own, as tools/sound-server.sh starts it for
// the tests: PulseAudio, or PipeWire with MIRROTONE_SOUND_SERVER=pipewire; its
// sinks "mic" and "speaker", 11025 Hz mono.
class SoundStack {
 public:
  SoundStack() : dir_(QDir::tempPath() + "/mt-stack-XXXXXX") {
    QProcess script;
    script.start("bash", {kSoundServerScript, "start", dir_.path()});
    started_ = script.waitForFinished(30000) && script.exitCode() == 0;
  }
  ~SoundStack() {
    Freeze(false);
    QProcess script;
    script.start("bash", {kSoundServerScript, "stop", dir_.path()});
    script.waitForFinished(30000);
  }

  bool Started() const { return started_; }
  QString Address() const { return "unix:" + dir_.filePath("pulse/native"); }
  bool OnPipeWire() const { return Run("pactl", {"info"}).value_or("").contains("PipeWire"); }
  // Freezes every process of the stack (or thaws them): the server keeps its
  // socket and its clock stops.
  void Freeze(bool frozen) {
    QFile pids(dir_.filePath("server.pid"));
    if (!pids.open(QIODevice::ReadOnly)) {
      return;
    }
    for (const QByteArray& line : pids.readAll().split('\n')) {
      if (const pid_t pid = line.trimmed().toInt(); pid > 0) {
        ::kill(pid, frozen ? SIGSTOP : SIGCONT);
      }
    }
  }

  // Runs a pulse client on this stack; its output, or nothing when it failed.
  std::optional<QString> Run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(program, arguments);
    if (!process.waitForFinished(5000) || process.exitCode() != 0) {
      return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", Address());
    return environment;
  }

 private:
  QTemporaryDir dir_;
  bool started_ = false;
};

// The trip round a loop, from one recording of the sink the loop plays into: a
// click played into it every second comes back at half its level one trip
// later. Each trip found, with the recording's second it was found at.
struct Trip {
  double at = 0;  // seconds into the recording
  double ms = 0;
};

std::vector<Trip> TripsOf(const std::vector<float>& samples, double rate) {
  std::vector<Trip> trips;
  const auto skipAfterClick = static_cast<std::size_t>(0.02 * rate);
  const auto window = static_cast<std::size_t>(0.9 * rate);
  std::size_t i = 0;
  while (i < samples.size()) {
    if (std::abs(samples[i]) < 0.6f) {
      ++i;
      continue;
    }
    // The click's own peak, then the loudest sample of the next 0.9 s but its
    // first 20 ms: the first echo when it is about half the click.
    std::size_t click = i;
    for (std::size_t j = i; j < std::min(samples.size(), i + skipAfterClick); ++j) {
      if (std::abs(samples[j]) > std::abs(samples[click])) {
        click = j;
      }
    }
    const std::size_t from = click + skipAfterClick;
    const std::size_t to = click + window;
    if (to > samples.size()) {
      break;
    }
    std::size_t echo = from;
    for (std::size_t j = from; j < to; ++j) {
      if (std::abs(samples[j]) > std::abs(samples[echo])) {
        echo = j;
      }
    }
    const double ratio = std::abs(samples[echo]) / std::abs(samples[click]);
    if (ratio > 0.35 && ratio < 0.65) {
      trips.push_back(
          {static_cast<double>(click) / rate, 1000.0 * static_cast<double>(echo - click) / rate});
    }
    i = to;
  }
  return trips;
}

// What befalls the sound on its way, while the test's loop runs.
struct Disturbance {
  const char* id;    // the test's name
  const char* name;  // as reported
  void (*apply)(SoundStack& stack);
};

void PrintTo(const Disturbance& disturbance, std::ostream* out) {
  *out << disturbance.name;
}

void FreezeServer(SoundStack& stack) {
  stack.Freeze(true);
  ProcessEventsFor(2000);
  stack.Freeze(false);
}

// The program's thread stops now and then, as under a loaded desktop: blocks
// recorded meanwhile arrive late and together. Stalls seconds apart: stalls
// that come as fast as a skip can follow them keep a cushion against the next.
void StallProgram(SoundStack& /*stack*/) {
  for (const int ms : {30, 70}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ProcessEventsFor(6000);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
}

// The whole program stopped (every thread, as SIGSTOP does), by a process of
// its own that starts it again.
template <int Ms>
void StopProgram(SoundStack& /*stack*/) {
  const QString pid = QString::number(QCoreApplication::applicationPid());
  QProcess::startDetached(
      "sh",
      {"-c",
       QString("sleep 0.2; kill -STOP %1; sleep %2; kill -CONT %1").arg(pid).arg(Ms / 1000.0)});
  ProcessEventsFor(1500);
}

// The program's path as a loop: what it records from the monitor of "mic" it
// plays back into "mic", at half the level, so a click played into the sink
// comes round again and again, fading.
class TripTest : public ::testing::TestWithParam<Disturbance> {
 protected:
  static constexpr double kRate = 11025;
  // The trip is back when it stays within kNear of its level before for
  // kSettledFor seconds, from kBackWithin seconds after the disturbance at the
  // latest. The device skips a stall's worth once it stood a window of a
  // second (what the server holds of it too), and what still stands the
  // windows after: 2.2 to 5.6 s here, with a busy loop beside; the bound
  // leaves room for a shared machine's own hiccups.
  static constexpr double kNear = 5;
  static constexpr double kBackWithin = 8;
  static constexpr double kSettledFor = 3;

  void SetUp() override {
    ASSERT_TRUE(stack.Started()) << "the sound stack did not start";
    ASSERT_TRUE(stack.Run("pactl", {"set-default-sink", "mic"}).has_value());
    SetWaveDriver(Pulse());
    recorder.onBlock = [this](const char* data, std::size_t size) {
      std::vector<char> half(data, data + size);
      for (std::size_t at = 0; at + 1 < size; at += 2) {
        std::int16_t sample;
        std::memcpy(&sample, &half[at], 2);
        sample = static_cast<std::int16_t>(sample / 2);
        std::memcpy(&half[at], &sample, 2);
      }
      writer.Write(half.data(), size);
    };
    const QByteArray shared = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", stack.Address().toUtf8());
    EXPECT_EQ(recorder.Open(WAVE_MAPPER), MMSYSERR_NOERROR);
    EXPECT_EQ(writer.Open(WAVE_MAPPER), MMSYSERR_NOERROR);
    shared.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", shared);
  }
  void TearDown() override {
    clicks.kill();
    clicks.waitForFinished(5000);
    monitor.kill();
    monitor.waitForFinished(5000);
    recorder.Close();
    writer.Close();
    SetWaveDriver(nullptr);
  }

  // Records the sink's monitor and plays a click into the sink every second,
  // both at a short latency of their own.
  void StartClicks(double seconds) {
    monitor.setProcessEnvironment(stack.Environment());
    QObject::connect(&monitor, &QProcess::readyReadStandardOutput, [this] {
      const QByteArray bytes = monitor.readAllStandardOutput();
      AppendPcm(bytes.constData(), static_cast<std::size_t>(bytes.size()), format, recording);
    });
    monitor.start("parec", {"--device=mic.monitor", "--rate=11025", "--channels=1",
                            "--format=s16le", "--latency-msec=5"});
    clicks.setProcessEnvironment(stack.Environment());
    clicks.start("pacat", {"--playback", "--device=mic", "--rate=11025", "--channels=1",
                           "--format=s16le", "--latency-msec=10"});
    ASSERT_TRUE(clicks.waitForStarted(5000));
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(seconds * kRate));
    for (auto at = static_cast<std::size_t>(kRate / 2); at + 4 < pcm.size();
         at += static_cast<std::size_t>(kRate)) {
      std::fill_n(pcm.begin() + static_cast<long>(at), 4, std::int16_t{29000});
    }
    clicks.write(reinterpret_cast<const char*>(pcm.data()),
                 static_cast<qint64>(pcm.size() * sizeof(std::int16_t)));
  }
  double RecordedSeconds() const { return static_cast<double>(recording.size()) / kRate; }

  const WAVEFORMATEX format = PcmFormat(11025, 16, 1);
  SoundStack stack;
  Recorder recorder{format};
  BlockWriter writer{format};
  QProcess monitor;
  QProcess clicks;
  std::vector<float> recording;
};

// Blocks that come late pile up behind the sound already queued; the delay
// they add is dropped within seconds, not kept for good. The level before is
// the loop's median trip: the machine is shared, and a hiccup of its own may
// have moved the trip for a while before.
TEST_P(TripTest, ComesBackAfterADisturbance) {
  ASSERT_TRUE(ProcessEventsUntil([&] { return recorder.blocks > 20; }, 10000));
  StartClicks(60);
  ASSERT_TRUE(ProcessEventsUntil([&] { return RecordedSeconds() > 8; }, 20000));
  const double from = RecordedSeconds();
  GetParam().apply(stack);
  const double to = RecordedSeconds();
  // A click's echoes take a second or two to be told from the next click's.
  ProcessEventsUntil([&] { return RecordedSeconds() > to + kBackWithin + kSettledFor + 2; }, 30000);

  const std::vector<Trip> trips = TripsOf(recording, kRate);
  std::vector<double> earlier;
  for (const Trip& trip : trips) {
    if (trip.at < from) {
      earlier.push_back(trip.ms);
    }
  }
  ASSERT_FALSE(earlier.empty()) << "no click came round before";
  const auto middle = earlier.begin() + static_cast<std::ptrdiff_t>(earlier.size() / 2);
  std::nth_element(earlier.begin(), middle, earlier.end());
  const double before = *middle;
  // Back: near the level before for kSettledFor seconds running, from
  // kBackWithin seconds after the disturbance at the latest.
  double back = std::nan("");  // seconds after the disturbance
  double near = std::nan("");  // since when the trip is near the level
  for (const Trip& trip : trips) {
    if (trip.at < to || !std::isnan(back)) {
      continue;
    }
    if (std::abs(trip.ms - before) > kNear) {
      near = std::nan("");
    } else if (std::isnan(near)) {
      near = trip.at;
    } else if (trip.at - near >= kSettledFor && near - to <= kBackWithin) {
      back = near - to;
    }
  }

  const char* server = stack.OnPipeWire() ? "PipeWire" : "PulseAudio";
  std::printf("[ trip     ] %s, %s, %zu clicks came round:", server, GetParam().name, trips.size());
  for (const Trip& trip : trips) {
    std::printf(" %+.0f s %.1f ms", trip.at < from ? trip.at - from : trip.at - to, trip.ms);
  }
  std::printf("\n[ trip     ] %s, %s: %.1f ms before, back within %.0f ms %.1f s after\n", server,
              GetParam().name, before, kNear, back);
  EXPECT_FALSE(std::isnan(back)) << "the trip stays off its level of " << before
                                 << " ms: " << trips.back().ms << " ms at the end";
}

// Off for now: they pass and fail with what else the machine does. Run alone,
// three times each or more (PulseAudio; PipeWire): the program stopped 30, 80
// and 300 ms came back within 5 ms 12 in 12 (8 in 9), within a second or two;
// its thread stalled 3 in 3 (3 in 3), 2.2 to 3.7 s after; the server frozen 3
// in 3 (4 in 6), 4.4 to 6.4 s (3.1 to 3.5 s) after. In the others the trip
// stood 5 to 6 ms up at the end. Run them with --gtest_also_run_disabled_tests,
// alone.
INSTANTIATE_TEST_SUITE_P(
    DISABLED_Loop, TripTest,
    ::testing::Values(Disturbance{"ServerFrozen", "server frozen 2 s", &FreezeServer},
                      Disturbance{"ProgramStalled", "program stalled 30, 70 and 110 ms, 6 s apart",
                                  &StallProgram},
                      Disturbance{"ProgramStopped30", "program stopped 30 ms", &StopProgram<30>},
                      Disturbance{"ProgramStopped80", "program stopped 80 ms", &StopProgram<80>},
                      Disturbance{"ProgramStopped300", "program stopped 300 ms",
                                  &StopProgram<300>}),
    [](const ::testing::TestParamInfo<Disturbance>& param) { return std::string(param.param.id); });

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
  ::testing::internal::CaptureStderr();
  const bool moved = server.Pactl({"set-default-sink", "second"}).has_value();
  const bool reached = moved && ToneReaches(server, "second", 440);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(moved);
  EXPECT_TRUE(reached);
  player.Close();
  // What the server granted on the new device is told, as when the stream began.
  EXPECT_NE(log.find("output stream on second: target "), std::string::npos) << log;
}

// An input on a sink's monitor hears the sink again once the sink has been
// suspended and resumed. PipeWire's pulse server hands such a stream silence
// for good (a fresh one, or the player, is unharmed).
TEST_F(SoundCardTest, PulseInputHearsItsSinkAgainAfterASuspend) {
  SetWaveDriver(Pulse());
  Recorder recorder(PcmFormat(11025, 16, 1));
  ASSERT_EQ(recorder.Open(WAVE_MAPPER), MMSYSERR_NOERROR);
  MicPlayer player(mic, 440);
  const std::size_t window = kSinkRate / 4;
  // The recording's length from which the tone is looked for: a second in
  // first, past the stream's start.
  std::size_t since = kSinkRate;
  const auto hears = [&] {
    const std::size_t size = recorder.samples.size();
    return size >= since + window &&
           HoldsTone(std::span(recorder.samples).last(window), 440, kSinkRate, kToneAmplitude);
  };
  ASSERT_TRUE(ProcessEventsUntil(hears, 10000)) << "the tone never came";
  ASSERT_TRUE(Pactl({"suspend-sink", mic, "1"}));
  ProcessEventsFor(1000);
  ASSERT_TRUE(Pactl({"suspend-sink", mic, "0"}));
  since = recorder.samples.size();
  EXPECT_TRUE(ProcessEventsUntil(hears, 5000)) << "silent since the suspend";
  recorder.Close();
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

// A server with no device to play on refuses the stream; once a device comes,
// the server says so and the sound goes to it.
TEST_F(SoundCardTest, PulseStreamsRefusedForWantOfADeviceStartWhenOneComes) {
  SetWaveDriver(Pulse());
  PrivateServer server(QStringList{});
  ASSERT_TRUE(ProcessEventsUntil([&] { return server.Answers(); }, 10000));
  const WAVEFORMATEX format = PcmFormat(11025, 16, 1);
  Player player(format, 440, 120);
  WithServer(server, [&] { ASSERT_EQ(player.Open(WAVE_MAPPER), MMSYSERR_NOERROR); });
  ProcessEventsFor(500);  // refused: no sink
  ASSERT_TRUE(
      server
          .Pactl({"load-module", "module-null-sink", "sink_name=later", "rate=11025", "channels=1"})
          .has_value());
  ProcessEventsFor(500);
  // Written now, the blocks are played, not given back unplayed as while refused.
  player.Start();
  EXPECT_TRUE(ToneReaches(server, "later", 440));
  player.Close();
}

}  // namespace
