#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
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
// buffers cover (139 ms); a 200 ms burst must still be played whole.
TEST_F(SignalPathTest, SoundDeliveredInBurstsIsPlayedWhole) {
  // Every sample tells its frame and none is silent.
  driver->SetInputSignal(
      [](std::int64_t frame) { return static_cast<std::int16_t>(frame % 30000 + 1); });
  constexpr std::int64_t kBurstFrames = 2205;  // 200 ms
  driver->SetInputBurst(kBurstFrames);
  const std::uint64_t droppedBefore = TheWaveCounters().inputFramesDropped;
  const std::uint64_t skipsBefore = TheWaveCounters().outputSkips;
  constexpr int kBlocks = 200;
  const std::vector<std::int16_t> played = Run(kBlocks);

  std::vector<std::int16_t> sound;
  std::copy_if(played.begin(), played.end(), std::back_inserter(sound),
               [](std::int16_t sample) { return sample != 0; });
  // All but the last burst or two, still on their way.
  ASSERT_GE(sound.size(), kBlocks * kBlockFrames - 3 * kBurstFrames);
  for (std::size_t i = 0; i < sound.size(); ++i) {
    ASSERT_EQ(sound[i], static_cast<std::int64_t>(i) % 30000 + 1) << i;
  }
  EXPECT_EQ(TheWaveCounters().inputFramesDropped, droppedBefore);
  EXPECT_EQ(TheWaveCounters().outputSkips, skipsBefore);
}

}  // namespace
