// The sound card drivers on a real sound stack, each on the PulseAudio server of
// tools/sound-server.sh: the sound-server driver through libpulse, and PortAudio
// through ALSA's pulse plugin; on null sinks: one the program records (through
// its monitor), one it plays to.
#include "support/sound_card_rig.h"

namespace {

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

}  // namespace
