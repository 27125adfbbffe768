#include "cli/carrier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <span>
#include <stdexcept>
#include <vector>

#include "cli/block_driver.h"
#include "cli/cli_sounds.h"
#include "cli/frequency_shifter.h"
#include "cli/spectral_snr.h"

namespace {

constexpr double kBinHz = 11025.0 / 1024;

// The loudest tone of a sound and how far below it the next loudest thing lies.
struct Measured {
  double hz = 0;
  double otherDb = 0;  // the strongest bin outside the tone's main lobe, relative to it
  double otherHz = 0;  // and where it lies
};

// A 4-term Blackman-Harris window (sidelobes 92 dB down) over the sound less
// a quarter of a second at each end, zero-padded four times, its peak placed
// by a parabola through the decibels of the three bins at the top.
Measured MeasureTone(std::span<const short> sound, int rate) {
  const auto skip = static_cast<std::size_t>(rate / 4);
  const std::size_t length = sound.size() - 2 * skip;
  std::size_t size = 1;
  while (size < 4 * length) {
    size *= 2;
  }
  std::vector<std::complex<double>> values(size);
  for (std::size_t n = 0; n < length; ++n) {
    const double x =
        2 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(length - 1);
    const double window =
        0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    values[n] = window * sound[skip + n];
  }
  spectral_snr::Fft(values);
  const double binHz = static_cast<double>(rate) / static_cast<double>(size);
  std::vector<double> db(size / 2);
  for (std::size_t k = 0; k < db.size(); ++k) {
    db[k] = 10 * std::log10(std::norm(values[k]) + 1e-9);
  }
  // Away from 0 Hz and the rate's half, where a converter's edge may lie.
  const auto low = static_cast<std::size_t>(30 / binHz);
  const auto high = static_cast<std::size_t>((rate / 2.0 - 30) / binHz);
  const std::size_t top =
      static_cast<std::size_t>(std::max_element(db.begin() + static_cast<std::ptrdiff_t>(low),
                                                db.begin() + static_cast<std::ptrdiff_t>(high)) -
                               db.begin());
  const double a = db[top - 1];
  const double b = db[top];
  const double c = db[top + 1];
  const double hz = (static_cast<double>(top) + 0.5 * (a - c) / (a - 2 * b + c)) * binHz;
  const double mainLobeHz = 1.2 * 4 * rate / static_cast<double>(length);
  Measured measured{hz, -std::numeric_limits<double>::infinity(), 0};
  for (std::size_t k = low; k < high; ++k) {
    if (std::abs(static_cast<double>(k) * binHz - hz) > mainLobeHz &&
        db[k] - b > measured.otherDb) {
      measured.otherDb = db[k] - b;
      measured.otherHz = static_cast<double>(k) * binHz;
    }
  }
  return measured;
}

std::vector<short> InvertAtCarrier(const std::vector<short>& input, int rate, int outRate,
                                   double carrierHz, int channels = 1,
                                   std::vector<std::size_t> pieces = {4096}) {
  const CarrierPoint at = NearestCleanPoint(carrierHz);
  VectorSink sink;
  BlockDriver driver(at.point, std::nullopt, channels, rate, outRate, sink, at.shiftHz);
  const auto width = static_cast<std::size_t>(channels);
  for (std::size_t done = 0, turn = 0; done < input.size(); ++turn) {
    const std::size_t take = std::min(pieces[turn % pieces.size()] * width, input.size() - done);
    driver.Push(std::span<const short>(input).subspan(done, take));
    done += take;
  }
  driver.Finish();
  return sink.samples;
}

// The tone sent through at a carrier: inside the band on both sides of it.
double ToneBelow(double carrierHz) {
  return 0.4 * carrierHz;
}

TEST(CarrierTest, PointsStandForCarriers) {
  struct Case {
    int point;
    double carrierHz;
    bool clean;
  };
  for (const Case& c :
       {Case{2560, 0, true}, Case{4200, 328 * kBinHz, true}, Case{4204, 328 * kBinHz, true},
        Case{4205, 329 * kBinHz, false}, Case{5095, 507 * kBinHz, false},
        Case{5100, 508 * kBinHz, true}, Case{1000, -312 * kBinHz, true}}) {
    SCOPED_TRACE(c.point);
    EXPECT_NEAR(PointCarrier(c.point), c.carrierHz, 1e-9);
    EXPECT_EQ(IsCleanPoint(c.point), c.clean);
  }
}

TEST(CarrierTest, NearestCleanPointAndWhatIsLeftToShift) {
  struct Case {
    double carrierHz;
    int point;
  };
  // The common scrambler's eight, both ends of the range and beyond them.
  for (const Case& c :
       {Case{2632, 3780}, Case{2718, 3820}, Case{2868, 3890}, Case{3023, 3960}, Case{3196, 4040},
        Case{3339, 4110}, Case{3495, 4180}, Case{3729, 4290}, Case{300, 2700}, Case{5400, 5070},
        Case{0, 2560}, Case{-50, 2560}, Case{5469.43, 5100}, Case{6000, 5100}}) {
    SCOPED_TRACE(c.carrierHz);
    const CarrierPoint at = NearestCleanPoint(c.carrierHz);
    EXPECT_EQ(at.point, c.point);
    EXPECT_NEAR(at.shiftHz, c.carrierHz - PointCarrier(c.point), 1e-9);
  }
  // Across the range: a clean point of the window's, none of them nearer.
  for (double carrierHz = 0; carrierHz <= 508 * kBinHz; carrierHz += 0.37) {
    const CarrierPoint at = NearestCleanPoint(carrierHz);
    ASSERT_TRUE(IsCleanPoint(at.point) && at.point % 5 == 0) << carrierHz;
    ASSERT_GE(at.point, kLowestCarrierPoint);
    ASSERT_LE(at.point, kHighestCarrierPoint);
    ASSERT_LE(std::abs(at.shiftHz), kBinHz + 1e-9) << carrierHz;
    for (const int other : {at.point - 10, at.point + 10}) {
      if (other >= kLowestCarrierPoint && other <= kHighestCarrierPoint) {
        ASSERT_LE(std::abs(at.shiftHz), std::abs(carrierHz - PointCarrier(other)) + 1e-9);
      }
    }
  }
}

// Why only clean points are chosen: the engine alone at 11025 Hz. A clean
// point gives one tone; any other gives two, 10.8 Hz either side of it.
TEST(CarrierTest, OnlyCleanPointsGiveOneTone) {
  for (const int point : {3000, 3005, 4200, 4205, 5095, 5100}) {
    SCOPED_TRACE(point);
    const double hz = ToneBelow(PointCarrier(point));
    const auto output = Invert(Tone(hz, 11025, 2 * 11025), 11025, point);
    const Measured tone = MeasureTone(output, 11025);
    if (IsCleanPoint(point)) {
      EXPECT_NEAR(tone.hz, PointCarrier(point) - hz, 1);
      EXPECT_LT(tone.otherDb, -20);
    } else {
      // As loud as each other, one each side of where the tone belongs.
      EXPECT_NEAR(std::abs(tone.hz - (PointCarrier(point) - hz)), kBinHz, 1);
      EXPECT_NEAR(tone.hz + tone.otherHz, 2 * (PointCarrier(point) - hz), 1);
      EXPECT_GT(tone.otherDb, -3);
    }
  }
}

TEST(CarrierTest, ToneComesOutMirroredAboutTheCarrierAtEveryRate) {
  for (const int rate : {8000, 11025, 16000, 44100, 48000}) {
    for (const double carrierHz : {300.0, 1234.5, 2632.0, 2868.0, 3196.0, 3729.0, 4444.0, 5400.0}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, carrier " << carrierHz);
      const std::size_t frames = 2 * static_cast<std::size_t>(rate) + 77;
      const double hz = ToneBelow(carrierHz);
      const auto output = InvertAtCarrier(Tone(hz, rate, frames), rate, rate, carrierHz);
      ASSERT_EQ(output.size(), frames);
      const Measured tone = MeasureTone(output, rate);
      EXPECT_NEAR(tone.hz, carrierHz - hz, 1);
      EXPECT_LT(tone.otherDb, -20);
    }
  }
}

// Every 47 Hz from 300 to 5400 Hz at the block rate; the worst figures are
// printed. The engine alone leaves a little beside the tone at its clean point;
// the shift moves that along and adds nothing of its own.
TEST(CarrierTest, SweepOfCarriers) {
  double worstErrorHz = 0;
  double worstOtherDb = -1000;
  double worstPlainDb = -1000;
  for (double carrierHz = 300; carrierHz <= 5400; carrierHz += 47.3) {
    SCOPED_TRACE(carrierHz);
    const double hz = ToneBelow(carrierHz);
    const auto input = Tone(hz, 11025, 2 * 11025);
    const Measured tone = MeasureTone(InvertAtCarrier(input, 11025, 11025, carrierHz), 11025);
    const Measured plain =
        MeasureTone(Invert(input, 11025, NearestCleanPoint(carrierHz).point), 11025);
    EXPECT_LE(tone.otherDb, plain.otherDb + 1);
    worstErrorHz = std::max(worstErrorHz, std::abs(tone.hz - (carrierHz - hz)));
    worstOtherDb = std::max(worstOtherDb, tone.otherDb);
    worstPlainDb = std::max(worstPlainDb, plain.otherDb);
  }
  std::printf(
      "carrier sweep: worst tone error %.3f Hz; strongest other peak %.1f dB, the clean points "
      "alone %.1f dB\n",
      worstErrorHz, worstOtherDb, worstPlainDb);
  RecordProperty("worst_tone_error_mHz", static_cast<int>(std::lround(1000 * worstErrorHz)));
  EXPECT_LE(worstErrorHz, 1);
  EXPECT_LT(worstOtherDb, -20);
}

TEST(CarrierTest, InvertingTwiceAtACarrierGivesBackTheSpeechInItsPlace) {
  const ScratchDirectory directory;
  const Sound speech = Speech(directory.path());
  if (speech.samples.empty()) {
    GTEST_SKIP() << "espeak-ng is not installed";
  }
  for (const int rate : {11025, 44100}) {
    for (const double carrierHz : {3495.0, 3729.0}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, carrier " << carrierHz);
      const auto input = Resample(speech.samples, speech.rate, rate);
      const auto twice =
          InvertAtCarrier(InvertAtCarrier(input, rate, rate, carrierHz), rate, rate, carrierHz);
      ASSERT_EQ(twice.size(), input.size());
      const auto result =
          spectral_snr::Compare(Resample(input, rate, 11025), Resample(twice, rate, 11025), 11025);
      EXPECT_GE(result.snr_db, 25);
      EXPECT_LE(std::abs(result.lag), 2) << "the shifter's delay is not taken off";
    }
  }
}

TEST(CarrierTest, EachChannelIsShiftedOnItsOwn) {
  const std::size_t frames = 512 * 5 + 300;
  const auto left = Tone(600, 11025, frames);
  const auto right = Babble(frames, 99);
  const auto both = InvertAtCarrier(Interleave(left, right), 11025, 11025, 3023, 2, {1000, 3});
  EXPECT_EQ(Channel(both, 0), InvertAtCarrier(left, 11025, 11025, 3023));
  EXPECT_EQ(Channel(both, 1), InvertAtCarrier(right, 11025, 11025, 3023));
}

// The shifter alone.

std::vector<short> ShiftInPieces(std::vector<short> sound, double shiftHz,
                                 std::vector<std::size_t> pieces) {
  FrequencyShifter shifter(shiftHz, 11025);
  std::vector<short> output;
  for (std::size_t done = 0, turn = 0; done < sound.size(); ++turn) {
    const std::size_t take = std::min(pieces[turn % pieces.size()], sound.size() - done);
    const auto shifted = shifter.Shift(std::span<short>(sound).subspan(done, take));
    output.insert(output.end(), shifted.begin(), shifted.end());
    done += take;
  }
  std::vector<short> room(FrequencyShifter::kDelay);
  const auto held = shifter.Drain(room);
  output.insert(output.end(), held.begin(), held.end());
  return output;
}

TEST(FrequencyShifterTest, MovesAToneByTheShiftAndLeavesNoOtherSideband) {
  struct Case {
    double hz;
    double shiftHz;
  };
  for (const Case& c : {Case{100, 10.7}, Case{1000, -10.7}, Case{2500.5, 4.2}, Case{5400, -3.3},
                        Case{440, 250}, Case{3000, -1500}}) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz by " << c.shiftHz);
    const auto output = ShiftInPieces(Tone(c.hz, 11025, 2 * 11025), c.shiftHz, {512});
    const Measured tone = MeasureTone(output, 11025);
    EXPECT_NEAR(tone.hz, c.hz + c.shiftHz, 0.1);
    EXPECT_LT(tone.otherDb, -55);
  }
}

TEST(FrequencyShifterTest, KeepsLengthAndTimingInAnyPieces) {
  const auto sound = Babble(3000);
  // Without a shift the delay taken off gives back the very samples.
  for (const std::vector<std::size_t>& pieces :
       {std::vector<std::size_t>{512}, {1, 190, 7}, {191}, {5000}}) {
    EXPECT_EQ(ShiftInPieces(sound, 0, pieces), sound);
  }
  EXPECT_EQ(ShiftInPieces(Babble(50), 0, {20}), Babble(50)) << "shorter than the delay";
  EXPECT_EQ(ShiftInPieces(sound, 9.5, {1, 190, 7}), ShiftInPieces(sound, 9.5, {4096}));

  // A burst's energy stays where it was: its centre of energy within a sample.
  std::vector<short> burst(4000);
  for (std::size_t n = 0; n < burst.size(); ++n) {
    const double t = (static_cast<double>(n) - 2000) / 150;
    burst[n] = static_cast<short>(
        std::lround(10000 * std::exp(-t * t) *
                    std::sin(2 * std::numbers::pi * 900 * static_cast<double>(n) / 11025)));
  }
  const auto centre = [](const std::vector<short>& samples) {
    double moment = 0;
    double energy = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
      moment += static_cast<double>(n) * samples[n] * samples[n];
      energy += static_cast<double>(samples[n]) * samples[n];
    }
    return moment / energy;
  };
  const auto shifted = ShiftInPieces(burst, -7.5, {512});
  ASSERT_EQ(shifted.size(), burst.size());
  EXPECT_NEAR(centre(shifted), centre(burst), 1);
}

TEST(FrequencyShifterTest, RefusesAShiftThatIsNotANumber) {
  EXPECT_THROW(FrequencyShifter(std::numeric_limits<double>::quiet_NaN(), 11025),
               std::invalid_argument);
  EXPECT_THROW(FrequencyShifter(std::numeric_limits<double>::infinity(), 11025),
               std::invalid_argument);
}

}  // namespace
