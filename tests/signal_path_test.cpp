#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "support/event_loop.h"
#include "support/scoped_wave_driver.h"
#include "support/signal_path_rig.h"
#include "support/tone_analysis.h"
#include "wave/drivers/simulated_wave_driver.h"
#include "wave/wave_counters.h"
#include "wave/wave_driver.h"

namespace {

constexpr std::int64_t kBlockFrames = 512;

std::int16_t Tone1000Hz(std::int64_t frame) {
  return ToneSample(1000, frame);
}

// A 1000 Hz tone recorded by the wave input, through the inverter, played by the wave output.
class SignalPathTest : public ::testing::Test {
 protected:
  void SetUp() override { driver->SetInputSignal(Tone1000Hz); }
  void TearDown() override {
    rig.Close();
    DeliverPostedMessages();
  }

  // Runs the path for `blocks` blocks and returns what the output played.
  std::vector<std::int16_t> Run(int blocks) {
    rig.Open();
    DeliverPostedMessages();
    for (int i = 0; i < blocks; ++i) {
      driver->Advance(kBlockFrames);
      DeliverPostedMessages();
    }
    const std::vector<char>& bytes =
        driver->Played(static_cast<HWAVEOUT>(rig.waveOut->DeviceID())).bytes;
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  std::shared_ptr<SimulatedWaveDriver> driver = std::make_shared<SimulatedWaveDriver>();
  ScopedWaveDriver driverInUse{driver};
  SignalPathRig rig;
};

TEST_F(SignalPathTest, SwitchedOffTheToneIsPlayedByteForByteOneBlockLate) {
  const std::vector<std::int16_t> played = Run(40);
  ASSERT_EQ(played.size(), 40u * kBlockFrames);
  // Recorded during one block, played during the next.
  for (std::size_t t = kBlockFrames; t < played.size(); ++t) {
    ASSERT_EQ(played[t], Tone1000Hz(static_cast<std::int64_t>(t) - kBlockFrames)) << t;
  }
}

TEST_F(SignalPathTest, InvertedTheToneComesOutNear2531Hz) {
  rig.inverter.InvOn = true;
  const std::vector<std::int16_t> played = Run(40);
  const std::vector<std::int16_t> tail(played.end() - 20 * kBlockFrames, played.end());
  EXPECT_NEAR(LoudestFrequency(tail, 11025), 3531 - 1000, 15);
  EXPECT_GT(Rms(tail), 1000);
}

TEST_F(SignalPathTest, TheHighPassSilencesAToneBelowItsCutOff) {
  driver->SetInputSignal([](std::int64_t frame) { return ToneSample(200, frame); });
  rig.inverter.InvOn = true;
  rig.inverter.HPFOn = true;
  rig.hpf = 1500;  // about 1615 Hz
  const std::vector<std::int16_t> played = Run(20);
  const std::vector<std::int16_t> tail(played.end() - 10 * kBlockFrames, played.end());
  EXPECT_LT(Rms(tail), 8000 / 100);
}

// A sound server may hand over its recording in bursts longer than the three
// buffers cover (139 ms): played whole, none of it dropped or skipped. A
// source that catches up after a stall may hand over 2 s at once: at least
// 99 % of it is played, in order (where a burst comes a block early now and
// then, that block may go as a standing delay).
TEST_F(SignalPathTest, SoundDeliveredInBurstsIsPlayedWhole) {
  struct Case {
    std::int64_t burstFrames;
    int blocks;
    double mostMissing;  // of the frames delivered
  };
  const Case cases[] = {{2205, 200, 0}, {22050, 1000, 0.01}};  // 200 ms, 9 s; 2 s, 46 s
  for (const Case& tested : cases) {
    auto tester = std::make_shared<SimulatedWaveDriver>();
    ScopedWaveDriver inUse{tester};
    driver = tester;
    // Every sample tells its frame and none is silent.
    driver->SetInputSignal(
        [](std::int64_t frame) { return static_cast<std::int16_t>(frame % 30000 + 1); });
    driver->SetInputBurst(tested.burstFrames);
    const std::uint64_t droppedBefore = TheWaveCounters().inputFramesDropped;
    const std::vector<std::int16_t> played = Run(tested.blocks);
    rig.Close();
    DeliverPostedMessages();

    // Frames are counted from the first one played, through the jumps.
    std::int64_t frame = -1;
    std::int64_t heard = 0;
    std::int64_t missing = 0;
    for (const std::int16_t sample : played) {
      if (sample == 0) {
        continue;
      }
      std::int64_t next = frame < 0 ? sample - 1 : frame + 1;
      while ((next % 30000) + 1 != sample) {
        ++next;
        ++missing;
      }
      frame = next;
      ++heard;
    }
    const auto burst = static_cast<std::size_t>(tested.burstFrames);
    // All but the last burst or two, still on their way.
    EXPECT_GE(static_cast<std::size_t>(heard),
              static_cast<std::size_t>(tested.blocks) * kBlockFrames - 3 * burst)
        << burst;
    EXPECT_LE(static_cast<double>(missing), tested.mostMissing * static_cast<double>(frame + 1))
        << burst << ": " << missing << " frames missing of " << frame + 1;
    EXPECT_EQ(TheWaveCounters().inputFramesDropped, droppedBefore) << burst;
    std::printf("bursts of %zu frames: %lld of %lld frames played\n", burst,
                static_cast<long long>(heard), static_cast<long long>(frame + 1));
  }
}

// ---- an input and an output on clocks of their own

constexpr double kRate = 11025;
// The output plays as a sound server does, from a buffer of its own 15 ms deep.
constexpr std::int64_t kServerBuffer = 165;
constexpr std::int64_t kStep = 16;  // frames the clock moves at a time

// A ramp that tells each sample's frame, modulo its period; band-limited
// interpolation keeps a straight line straight, away from where it wraps.
constexpr std::int64_t kRampPeriod = 32768;
std::int16_t Ramp(std::int64_t frame) {
  return static_cast<std::int16_t>(frame % kRampPeriod - kRampPeriod / 2);
}

// The frequency of a steady tone by its zero crossings (rising ones, linearly
// interpolated) over the whole stretch.
double CrossingFrequency(std::span<const std::int16_t> samples) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const double at = static_cast<double>(i - 1) +
                        static_cast<double>(-samples[i - 1]) / (samples[i] - samples[i - 1]);
      if (first < 0) {
        first = at;
      } else {
        ++crossings;
      }
      last = at;
    }
  }
  return crossings * kRate / (last - first);
}

// The delay of each output frame (every 97th, where the ramp runs straight),
// in frames of the output's clock: its time less the time the input recorded
// the frame the ramp names.
struct Delay {
  std::size_t frame;
  double frames;
};
std::vector<Delay> RampDelays(std::span<const std::int16_t> played, std::int64_t opened,
                              double clock) {
  std::vector<Delay> delays;
  double guess = 1000;
  for (auto t = static_cast<std::size_t>(2 * kRate); t + 20 < played.size(); t += 97) {
    // Only where the ramp runs straight: its wrap rings for a while.
    if (std::abs(played[t + 20] - 2 * played[t] + played[t - 20]) > 2) {
      continue;
    }
    const std::int64_t residue = played[t] + kRampPeriod / 2;
    const double now = static_cast<double>(opened) + static_cast<double>(t);
    const double expected = (now - guess) * clock;
    const double periods = std::round((expected - static_cast<double>(residue)) / kRampPeriod);
    const double frame = periods * kRampPeriod + static_cast<double>(residue);
    guess = now - frame / clock;
    delays.push_back({t, guess});
  }
  return delays;
}

class ClockDriftTest : public SignalPathTest, public ::testing::WithParamInterface<double> {
 protected:
  // Runs the path for `seconds` with the input's clock `ppm` apart from the
  // output's, the output playing as a server does; the output's samples as it
  // played them. `during`, if given, is called with the seconds run at each step.
  std::span<const std::int16_t> RunApart(double ppm, double seconds,
                                         const std::function<void(double)>& during = {}) {
    driver->SetInputClock(1.0 + ppm * 1e-6);
    driver->SetOutputBuffer(kServerBuffer);
    rig.Open();
    DeliverPostedMessages();
    const auto steps = static_cast<std::int64_t>(seconds * kRate) / kStep;
    for (std::int64_t i = 0; i < steps; ++i) {
      if (during) {
        during(static_cast<double>(i * kStep) / kRate);
      }
      driver->Advance(kStep);
      DeliverPostedMessages();
    }
    const std::vector<char>& bytes = Played().bytes;
    return {reinterpret_cast<const std::int16_t*>(bytes.data()), bytes.size() / 2};
  }
  const SimulatedWaveDriver::Playback& Played() {
    return driver->Played(static_cast<HWAVEOUT>(rig.waveOut->DeviceID()));
  }
};

// A microphone and speakers on different clocks: for a whole hour the delay
// holds within 3 ms of where it started, with no skip and no gap.
TEST_P(ClockDriftTest, AnHourOfDriftIsAbsorbedWithoutASkipOrAGap) {
  const double ppm = GetParam();
  driver->SetInputSignal(Ramp);
  const std::uint64_t skipsBefore = TheWaveCounters().outputSkips;
  const std::uint64_t droppedBefore = TheWaveCounters().inputFramesDropped;
  const std::span<const std::int16_t> played = RunApart(ppm, 3600);

  double start = 0;
  double worst = 0;
  int measured = 0;
  for (const Delay& delay : RampDelays(played, Played().openedAt, 1.0 + ppm * 1e-6)) {
    if (static_cast<double>(delay.frame) < 3 * kRate) {
      start = delay.frames;
    } else if (static_cast<double>(delay.frame) >= 60 * kRate) {
      worst = std::max(worst, std::abs(delay.frames - start));
      ++measured;
    }
  }
  ASSERT_GT(measured, 300000);
  EXPECT_LT(worst, 0.003 * kRate) << ppm << " ppm: the delay moved by " << worst / kRate * 1000
                                  << " ms from its " << start / kRate * 1000 << " ms";
  EXPECT_EQ(Played().dry, 0) << ppm << " ppm: the output ran dry";
  EXPECT_EQ(TheWaveCounters().outputSkips, skipsBefore) << ppm << " ppm";
  EXPECT_EQ(TheWaveCounters().inputFramesDropped, droppedBefore) << ppm << " ppm";
  std::printf("%+.0f ppm: delay %.2f ms at the start, at most %.2f ms from it after a minute\n",
              ppm, start / kRate * 1000, worst / kRate * 1000);
}

// A server that takes a late block late asks for less while the lateness
// plays, and the rest stands in the device: it costs one skip, and the delay
// is back where it was within 5 s.
TEST_F(ClockDriftTest, LatenessHeldByTheServerIsSkippedOnce) {
  driver->SetInputSignal(Ramp);
  const std::uint64_t skipsBefore = TheWaveCounters().outputSkips;
  constexpr double kAt = 10;
  bool heldUp = false;
  const std::span<const std::int16_t> played = RunApart(0, 25, [&](double seconds) {
    if (seconds >= kAt && !std::exchange(heldUp, true)) {
      driver->HoldUpOutputs(static_cast<std::int64_t>(0.1 * kRate));
    }
  });
  double before = 0;
  double worstAfter = 0;
  for (const Delay& delay : RampDelays(played, Played().openedAt, 1.0)) {
    const double seconds = static_cast<double>(delay.frame) / kRate;
    if (seconds < kAt) {
      before = delay.frames;
    } else if (seconds > kAt + 5) {
      worstAfter = std::max(worstAfter, std::abs(delay.frames - before));
    }
  }
  EXPECT_LT(worstAfter, 0.005 * kRate) << "before " << before / kRate * 1000 << " ms";
  std::printf("held up 100 ms: %.2f ms before, at most %.2f ms from it after 5 s\n",
              before / kRate * 1000, worstAfter / kRate * 1000);
  EXPECT_EQ(TheWaveCounters().outputSkips - skipsBefore, 1u);
}

// Followed at a rate a little off, a tone keeps its pitch: 1000 Hz recorded by
// a clock 200 ppm off comes out within half a hertz of 1000 Hz.
TEST_P(ClockDriftTest, ATonePlaysAtItsPitch) {
  const double ppm = GetParam();
  driver->SetInputSignal(Tone1000Hz);
  const std::span<const std::int16_t> played = RunApart(ppm, 180);
  const double frequency = CrossingFrequency(played.last(static_cast<std::size_t>(60 * kRate)));
  EXPECT_NEAR(frequency, 1000, 0.5) << ppm << " ppm";
  std::printf("%+.0f ppm: %.3f Hz\n", ppm, frequency);
}

INSTANTIATE_TEST_SUITE_P(InputClock, ClockDriftTest, ::testing::Values(-200.0, 0.0, 200.0));

}  // namespace
