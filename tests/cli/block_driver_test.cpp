/*
 * Runs whole sounds through Invert and checks the result against the window's playback, against
 * measured tones and against the input itself after a second inversion. Rates other than 11025 are
 * included because sound then also passes through rate converters, whose length, delay and
 * rounding need checks of their own. Where no conversion takes part, samples are compared exactly.
 */
#include "cli/block_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli/cli_sounds.h"
#include "cli/spectral_snr.h"
#include "support/tone_analysis.h"

namespace {

// Twelve blocks and a part, so that the last block is padded.
constexpr std::size_t kFrames = 512 * 12 + 300;

TEST(BlockDriverTest, AtTheBlockRateEqualsWhatTheWindowPlays) {
  struct Case {
    int point;
    std::optional<int> highpass;
    std::vector<std::size_t> pieces;
  };
  const std::vector<short> input = Babble(kFrames);
  // The piece lengths fall on block boundaries (4096 is eight blocks of 512) as well as across
  // them (777), and neither may show in the output.
  for (const Case& c : {Case{4200, std::nullopt, {4096}}, Case{5100, 300, {1, 511, 1000, 3}},
                        Case{2600, 55, {512}}, Case{1000, std::nullopt, {777}}}) {
    SCOPED_TRACE(c.point);
    const auto output = Invert(input, 11025, c.point, c.highpass, 1, std::nullopt, c.pieces);
    EXPECT_EQ(output, AsTheWindowPlays(input, c.point, c.highpass));
  }
}

TEST(BlockDriverTest, EmptyPiecesChangeNothingAtAnyRate) {
  for (const int rate : {11025, 44100}) {
    SCOPED_TRACE(rate);
    const std::vector<short> input = Babble(static_cast<std::size_t>(rate) / 2);
    // The second call leaves the arguments at their defaults, so the equality also holds them to
    // the values spelled out in the first.
    EXPECT_EQ(Invert(input, rate, 4200, std::nullopt, 1, std::nullopt, {0, 1000, 0, 0, 777}),
              Invert(input, rate));
  }
}

TEST(BlockDriverTest, ToneComesOutAtTheMirroredFrequencyWithTheInputsLength) {
  struct Case {
    int rate;
    int out_rate;
    int point;
    double hz;
    double mirrored_hz;
  };
  // The band is reversed about (P div 5 - 512) x 11025/1024 Hz: 3531 Hz at 4200.
  for (const Case& c : {Case{8000, 8000, 4200, 1000, 2531}, Case{44100, 44100, 4200, 1000, 2531},
                        Case{48000, 48000, 4200, 700, 2831}, Case{44100, 16000, 5100, 1500, 3969},
                        Case{11025, 48000, 3000, 400, 548}}) {
    SCOPED_TRACE(c.rate);
    const std::size_t frames = static_cast<std::size_t>(c.rate) + 77;
    const auto output =
        Invert(Tone(c.hz, c.rate, frames), c.rate, c.point, std::nullopt, 1, c.out_rate);
    // Adding half the input rate rounds to the nearest frame: 44177 frames from 44100 to 16000 are
    // 16027.94, so 16028. The product needs 64 bits, as 48077 x 48000 is past the signed 32-bit
    // range.
    const auto expected_frames =
        (static_cast<std::int64_t>(frames) * c.out_rate + c.rate / 2) / c.rate;
    EXPECT_EQ(static_cast<std::int64_t>(output.size()), expected_frames);
    // A quarter of a second from the middle, away from the start and the padded end.
    const std::vector<std::int16_t> middle(output.begin() + 3 * c.out_rate / 8,
                                           output.begin() + 5 * c.out_rate / 8);
    // A tone comes out at the figure above less its own frequency. At point 3000 that is 88 x
    // 11025/1024, about 948 Hz, so 400 Hz becomes 548.
    EXPECT_NEAR(LoudestFrequency(middle, c.out_rate), c.mirrored_hz, 10);
  }
}

TEST(BlockDriverTest, InvertingTwiceGivesBackTheSpeechInItsPlace) {
  const ScratchDirectory directory;
  const Sound speech = Speech(directory.path());
  if (speech.samples.empty()) {
    GTEST_SKIP() << "espeak-ng is not installed";
  }
  for (const int rate : {11025, 44100}) {
    SCOPED_TRACE(rate);
    const auto input = Resample(speech.samples, speech.rate, rate);
    const auto twice = Invert(Invert(input, rate), rate);
    ASSERT_EQ(twice.size(), input.size());
    // Both sounds are brought to 11025 first, so the same limits serve for either rate.
    const auto result =
        spectral_snr::Compare(Resample(input, rate, 11025), Resample(twice, rate, 11025), 11025);
    EXPECT_GE(result.snr_db, 25);
    EXPECT_LE(std::abs(result.lag), 2) << "the converters' delays are not taken off";
  }
}

TEST(BlockDriverTest, EachChannelIsInvertedOnItsOwn) {
  for (const int rate : {11025, 48000}) {
    SCOPED_TRACE(rate);
    // A tone on one side and babble on the other make swapped or mixed channels show up.
    const auto left = Tone(600, rate, kFrames);
    const auto right = Babble(kFrames, 99);
    const auto both = Invert(Interleave(left, right), rate, 4200, 100, 2, std::nullopt, {1000, 3});
    const auto alone_left = Invert(left, rate, 4200, 100);
    const auto alone_right = Invert(right, rate, 4200, 100);
    if (rate == 11025) {
      EXPECT_EQ(Channel(both, 0), alone_left);
      EXPECT_EQ(Channel(both, 1), alone_right);
    } else {
      // The converter may round a channel of several apart from one alone.
      for (const auto& [channel, alone] : {std::pair{0U, alone_left}, std::pair{1U, alone_right}}) {
        const auto mixed = Channel(both, channel);
        // Checked before the loop, which indexes both by the length of one.
        ASSERT_EQ(mixed.size(), alone.size());
        for (std::size_t n = 0; n < alone.size(); ++n) {
          ASSERT_NEAR(mixed[n], alone[n], 2) << "channel " << channel << " frame " << n;
        }
      }
    }
  }
}

}  // namespace
