// The rate converter the sound card driver puts in where a device refuses the rate.
#include "wave/drivers/sample_rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "support/tone_analysis.h"

namespace {

struct RateCase {
  double from;
  double to;
};

class SampleRateConverterTest : public ::testing::TestWithParam<RateCase> {};

// Stereo with a different tone on each side, fed in uneven pieces: each side
// keeps its own pitch and level, and the pieces join without clicks.
TEST_P(SampleRateConverterTest, StreamsStereoInPiecesKeepingEachChannel) {
  const auto [from, to] = GetParam();
  SampleRateConverter converter(2, from, to);
  ASSERT_TRUE(converter.Ok()) << converter.ErrorText();
  const auto inFrames = static_cast<std::size_t>(from);  // one second
  std::vector<std::int16_t> in(2 * inFrames);
  for (std::size_t i = 0; i < inFrames; ++i) {
    const double t = static_cast<double>(i) / from;
    in[2 * i] =
        static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * 440 * t)));
    in[2 * i + 1] =
        static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * 1000 * t)));
  }
  std::vector<std::int16_t> out(2 * converter.MaxOutputFrames(inFrames));
  std::size_t read = 0;
  std::size_t written = 0;
  std::size_t piece = 1;
  while (read < inFrames) {
    const std::size_t n = std::min(piece, inFrames - read);
    const auto result = converter.Process(std::span(in).subspan(2 * read, 2 * n),
                                          std::span(out).subspan(2 * written));
    ASSERT_GT(result.framesRead, 0u);
    read += result.framesRead;
    written += result.framesWritten;
    piece = piece * 3 % 701 + 1;
  }
  // The filter holds back a little at the end.
  EXPECT_NEAR(static_cast<double>(written), to, to * 0.01);

  // Skip the filter's start; look at the middle of the second.
  std::array<std::vector<float>, 2> sides;
  for (std::size_t i = written / 4; i < written * 3 / 4; ++i) {
    for (std::size_t c = 0; c < 2; ++c) {
      sides[c].push_back(static_cast<float>(out[2 * i + c]) / 32768.0f);
    }
  }
  EXPECT_NEAR(ToneAmplitude(sides[0], 440, to), 16000.0 / 32768, 0.01);
  EXPECT_NEAR(ToneAmplitude(sides[1], 1000, to), 16000.0 / 32768, 0.01);
  EXPECT_LT(ToneAmplitude(sides[0], 1000, to), 0.002);
  EXPECT_LT(ToneAmplitude(sides[1], 440, to), 0.002);
  // A bad join shows as a window with power off the tone.
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(FindTone(sides[c], c == 0 ? 440 : 1000, to, 16000.0 / 32768).holding,
              sides[c].size() / 256)
        << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleRateConverterTest,
                         ::testing::Values(RateCase{11025, 48000}, RateCase{48000, 11025},
                                           RateCase{44100, 22050}));

}  // namespace
