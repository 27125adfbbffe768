#include "engine/spectral_inverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

#include "nsp/nsp.h"
#include "support/tone_analysis.h"

namespace {

constexpr int kBlockBytes = 1024;
constexpr int kBlockSamples = 512;

// The window around the inverter: track bar positions, buffer size, output.
class FakeHost : public InverterHost {
 public:
  int RatePosition() const override { return rate; }
  int HPFRatePosition() const override { return hpf; }
  int InputBufferSize() const override { return bufferSize; }
  void PlayBlock(char* data, int size) override { played.emplace_back(data, data + size); }

  int rate = 4200;
  int hpf = 100;
  int bufferSize = kBlockBytes;
  std::vector<std::vector<char>> played;
};

std::vector<short> NoiseBlock(unsigned seed, int amplitude = 8000) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-amplitude, amplitude);
  std::vector<short> block(kBlockSamples);
  for (short& sample : block) {
    sample = static_cast<short>(value(random));
  }
  return block;
}

std::vector<short> Tone(double hz, int blocks, double amplitude = 8000) {
  std::vector<short> samples(static_cast<std::size_t>(blocks * kBlockSamples));
  for (std::size_t n = 0; n < samples.size(); ++n) {
    samples[n] = static_cast<short>(std::lround(
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / 11025)));
  }
  return samples;
}

std::vector<short> Samples(const std::vector<char>& bytes) {
  std::vector<short> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

class InverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inverter.InitNSP();
    SetRate(4200);
  }
  void SetRate(int position) {
    host.rate = position;
    inverter.InvIndex = static_cast<std::int16_t>(position / 5);
  }
  // Runs one block through the inverter and returns what was played, if anything.
  std::vector<short> Run(std::vector<short> block) {
    const std::size_t before = host.played.size();
    inverter.WaveInData(reinterpret_cast<char*>(block.data()), static_cast<int>(block.size() * 2));
    return host.played.size() > before ? Samples(host.played.back()) : std::vector<short>{};
  }
  // The packed spectrum the inverter will see for `block`: the block, then the
  // frame's second half as it stands.
  std::vector<short> SpectrumOf(const std::vector<short>& block) const {
    std::vector<short> frame(inverter.SpecBuf.begin(), inverter.SpecBuf.end());
    std::copy(block.begin(), block.end(), frame.begin());
    int exponent = 1;
    nspwRealFft(frame.data(), kFftOrder, kFftRealToCcs, kFftBlockExponent, &exponent);
    frame.resize(kFftCcsLength);
    return frame;
  }

  FakeHost host;
  SpectralInverter inverter{host};
};

// The reflected spectrum against what the reflection must give, for
// c = P div 5 above 511: M = 2c - 1023, input positions M-1..0 at 1..M, M at
// 1023, nothing else, and the high-pass clearing H positions at both ends.
TEST_F(InverterTest, ReflectionReversesTheBandBelowThePointOfInversion) {
  struct Case {
    int rate;
    bool hpfOn;
    int hpf;
  };
  for (const Case& test : {Case{2560, false, 100}, Case{2564, false, 100}, Case{4200, false, 100},
                           Case{5100, false, 100}, Case{4200, true, 100}, Case{4200, true, 55},
                           Case{3000, true, 1500}}) {
    SCOPED_TRACE(testing::Message()
                 << "P " << test.rate << " HPF " << test.hpfOn << " Q " << test.hpf);
    SetRate(test.rate);
    inverter.InvOn = true;
    inverter.HPFOn = test.hpfOn;
    host.hpf = test.hpf;
    const std::vector<short> block = NoiseBlock(static_cast<unsigned>(test.rate + test.hpf));
    std::vector<short> in = SpectrumOf(block);
    const int c = test.rate / 5;
    const int m = 2 * c - 1023;
    const int h = test.hpfOn ? test.hpf / 5 : 0;
    std::fill_n(in.begin(), h, short{0});  // the high-pass on the input spectrum

    Run(block);

    for (int k = 0; k < 1023; ++k) {
      const short expected = (k >= 1 && k <= m && k >= h) ? in[static_cast<std::size_t>(m - k)] : 0;
      ASSERT_EQ(inverter.InvBuf[static_cast<std::size_t>(k)], expected) << "position " << k;
    }
    EXPECT_EQ(inverter.InvBuf[1023], in[static_cast<std::size_t>(m)]);
    EXPECT_EQ(inverter.InvBuf[1024], 0);
    EXPECT_EQ(inverter.InvBuf[1025], 0);
  }
}

TEST_F(InverterTest, HighPassAt55ClearsTheRealPartOfBin5AndKeepsItsImaginaryPart) {
  inverter.InvOn = true;
  inverter.HPFOn = true;
  host.hpf = 55;  // H = 11: positions 0..10
  const std::vector<short> block = NoiseBlock(7);
  const std::vector<short> in = SpectrumOf(block);
  ASSERT_NE(in[11], 0);
  Run(block);
  const int m = 657;
  EXPECT_EQ(inverter.InvBuf[static_cast<std::size_t>(m - 10)], 0);       // input position 10
  EXPECT_EQ(inverter.InvBuf[static_cast<std::size_t>(m - 11)], in[11]);  // input position 11
}

TEST_F(InverterTest, BelowTheMiddleOfTheSpectrumEveryBlockIsSilent) {
  inverter.InvOn = true;
  for (int rate : {1000, 1003, 2000, 2555, 2559}) {
    SetRate(rate);
    const std::vector<short> played = Run(NoiseBlock(static_cast<unsigned>(rate)));
    ASSERT_EQ(played.size(), static_cast<std::size_t>(kBlockSamples));
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](short s) { return s == 0; }))
        << "P " << rate;
    EXPECT_TRUE(std::all_of(inverter.InvBuf.begin(), inverter.InvBuf.end(),
                            [](short s) { return s == 0; }));
  }
}

TEST_F(InverterTest, TheFramesSecondHalfCarriesFromOneScrambledBlockToTheNext) {
  inverter.InvOn = true;
  const std::vector<short> first = NoiseBlock(1);
  // Before the first scrambled block the second half is silence.
  EXPECT_TRUE(std::all_of(inverter.SpecBuf.begin() + 512, inverter.SpecBuf.begin() + 1024,
                          [](short s) { return s == 0; }));
  Run(first);
  const std::vector<short> tail(inverter.SpecBuf.begin() + 512, inverter.SpecBuf.begin() + 1024);
  EXPECT_FALSE(std::all_of(tail.begin(), tail.end(), [](short s) { return s == 0; }));

  // While switched off the frame is left alone, so the tail waits for the next scrambled block.
  inverter.InvOn = false;
  Run(NoiseBlock(2));
  inverter.InvOn = true;
  const std::vector<short> second = NoiseBlock(3);
  const std::vector<short> in = SpectrumOf(second);  // block plus the kept tail
  Run(second);
  for (int k = 1; k <= 657; ++k) {
    ASSERT_EQ(inverter.InvBuf[static_cast<std::size_t>(k)], in[static_cast<std::size_t>(657 - k)]);
  }
}

TEST_F(InverterTest, SwitchedOffBlocksPlayAsRecordedAndWrongSizesPlayNothing) {
  inverter.InvOn = true;
  Run(NoiseBlock(4));
  const auto specBuf = inverter.SpecBuf;
  const auto invBuf = inverter.InvBuf;
  const int scaleFactor = inverter.ScaleFactor;

  inverter.InvOn = false;
  const std::vector<short> block = NoiseBlock(5);
  EXPECT_EQ(Run(block), block);
  EXPECT_EQ(inverter.SpecBuf, specBuf);
  // Switched off, only the size test applies: a block larger than the frame,
  // or an empty one, is played as recorded all the same.
  host.bufferSize = 4096;
  std::vector<short> large(2048);
  std::iota(large.begin(), large.end(), short{-1000});
  EXPECT_EQ(Run(large), large);
  host.bufferSize = 0;
  inverter.WaveInData(nullptr, 0);
  EXPECT_EQ(host.played.size(), 4u);
  EXPECT_TRUE(host.played.back().empty());
  host.bufferSize = kBlockBytes;

  for (bool on : {false, true}) {
    inverter.InvOn = on;
    for (int samples : {1, 100, 511, 513, 1024, 1025, 4096}) {
      std::vector<short> odd(static_cast<std::size_t>(samples), 1234);
      EXPECT_TRUE(Run(odd).empty()) << "on " << on << ", " << samples << " samples";
    }
  }
  EXPECT_EQ(host.played.size(), 4u);
  EXPECT_EQ(inverter.SpecBuf, specBuf);
  EXPECT_EQ(inverter.InvBuf, invBuf);
  EXPECT_EQ(inverter.ScaleFactor, scaleFactor);
}

// Every centre of the reflection within the frame reflects as the loop over i
// gives: position k >= 1 takes input position (2c - k) mod 1023, and position 0
// is written only when c is 0, with input position 0.
TEST_F(InverterTest, EveryIndexWithinTheFrameReflects) {
  constexpr int kLow = 1020;  // L at P 5100: the cuts leave all but 1020..1022
  SetRate(5100);
  inverter.InvOn = true;
  for (int c : {0, 100, 1023}) {
    SCOPED_TRACE(testing::Message() << "c " << c);
    inverter.InvIndex = static_cast<std::int16_t>(c);
    const std::vector<short> block = NoiseBlock(static_cast<unsigned>(c));
    std::vector<short> in = SpectrumOf(block);
    std::fill(in.begin() + kLow, in.begin() + 1023, short{0});  // the cut before the reflection
    Run(block);
    for (int k = 0; k <= 1023; ++k) {
      const bool cut = k >= kLow && k < 1023;  // the cut after it
      short expected = 0;
      if (k > 0 && !cut) {
        expected = in[static_cast<std::size_t>(((2 * c - k) % 1023 + 1023) % 1023)];
      } else if (k == 0 && c == 0) {
        expected = in[0];
      }
      ASSERT_EQ(inverter.InvBuf[static_cast<std::size_t>(k)], expected) << "position " << k;
    }
  }
}

// A block larger than the frame, or settings and a centre from outside their
// ranges, must not take the inverter outside its arrays: settings are held to
// the track bars' ranges, the centre to the frame.
TEST_F(InverterTest, OutsideValuesNeverReachOutsideTheArrays) {
  inverter.InvOn = true;
  inverter.HPFOn = true;
  host.bufferSize = 4096;  // 2048 samples: more than the frame holds
  std::vector<short> large(2048, 1000);
  EXPECT_TRUE(Run(large).empty());
  host.bufferSize = 0;  // an empty block: nothing to scramble either
  const std::size_t before = host.played.size();
  inverter.WaveInData(nullptr, 0);
  EXPECT_EQ(host.played.size(), before);

  host.bufferSize = kBlockBytes;
  struct Case {
    int rate, hpf, invIndex, heldRate, heldHpf, heldIndex;
  };
  for (const Case& test :
       {Case{-5, -1, -300, 1000, 50, 0}, Case{99999, 99999, 30000, 5100, 1500, 1023},
        Case{4200, 100, -1, 4200, 100, 0}, Case{4200, 100, 1024, 4200, 100, 1023},
        Case{4200, 100, 32767, 4200, 100, 1023}}) {
    SCOPED_TRACE(testing::Message() << "P " << test.rate << " c " << test.invIndex);
    const std::vector<short> block = NoiseBlock(9);
    SpectralInverter held(host);
    SpectralInverter outside(host);
    for (SpectralInverter* each : {&held, &outside}) {
      each->InitNSP();
      each->InvOn = true;
      each->HPFOn = true;
    }
    host.rate = test.heldRate;
    host.hpf = test.heldHpf;
    held.InvIndex = static_cast<std::int16_t>(test.heldIndex);
    std::vector<short> copy = block;
    held.WaveInData(reinterpret_cast<char*>(copy.data()), kBlockBytes);
    const std::vector<char> expected = host.played.back();

    host.rate = test.rate;
    host.hpf = test.hpf;
    outside.InvIndex = static_cast<std::int16_t>(test.invIndex);
    copy = block;
    outside.WaveInData(reinterpret_cast<char*>(copy.data()), kBlockBytes);
    EXPECT_EQ(host.played.back(), expected);
  }
}

TEST_F(InverterTest, ATone1000HzComesOutNear2531HzAtTheDefaultPoint) {
  const std::vector<short> tone = Tone(1000, 24);
  std::vector<short> scrambled;
  std::vector<short> plain;
  for (bool on : {true, false}) {
    inverter.InvOn = on;
    for (int b = 0; b < 24; ++b) {
      const std::vector<short> block(tone.begin() + b * kBlockSamples,
                                     tone.begin() + (b + 1) * kBlockSamples);
      const std::vector<short> played = Run(block);
      (on ? scrambled : plain).insert((on ? scrambled : plain).end(), played.begin(), played.end());
    }
  }
  EXPECT_EQ(plain, tone);
  EXPECT_NEAR(LoudestFrequency(scrambled, 11025), 3531 - 1000, 15);
}

}  // namespace
