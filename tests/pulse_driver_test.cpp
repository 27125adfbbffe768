// The sound-server driver on servers of the tests' own: sound that comes back
// when the server does, a late server, a frozen one, and the server's devices;
// what the server is taken to hold of an output.
#include "support/sound_card_rig.h"

namespace {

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

// What the server holds, from its last report and the time since: sound
// passes on only while it plays, never past what it holds, in whole frames.
TEST(ServerHeldTest, InterpolatesTheReportWhilePlaying) {
  const WAVEFORMATEX mono = PcmFormat(11025, 16, 1);
  const WAVEFORMATEX stereo = PcmFormat(11025, 16, 2);
  const struct {
    const char* what;
    PlaybackTiming timing;
    const WAVEFORMATEX& format;
    std::size_t held;
  } cases[] = {
      {"just reported", {5000, 3000, true, 0}, mono, 2000},
      {"10 ms later, playing", {5000, 3000, true, 10000}, mono, 2000 - 110 * 2},
      {"10 ms later, prebuffering", {5000, 3000, false, 10000}, mono, 2000},
      {"played past all it held", {5000, 3000, true, 500000}, mono, 0},
      {"read ahead of written", {3000, 5000, false, 0}, mono, 0},
      {"a part frame", {1003, 0, false, 0}, stereo, 1000},
      {"an hour on", {5000, 3000, true, 3600000000}, mono, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerHeld(c.timing, c.format), c.held) << c.what;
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
