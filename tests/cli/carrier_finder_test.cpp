/*
 * Gives CarrierFinder speech, noise, tones and silence with a known answer and checks the verdict
 * and, for inverted speech, the carrier to within 15 Hz. Most tests make a clip, change its rate
 * or add tones, and hand it to one helper that pushes it in pieces and then asks for the estimate.
 * Two tests go beneath the finder: one checks the transform against sums worked out by hand, the
 * other gives the decision step ready-made evidence. Tests on speech skip themselves when
 * espeak-ng gives none.
 */
#include "cli/carrier_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_sounds.h"
#include "cli/real_fft.h"
#include "cli/scrambled_speech.h"

namespace {

using Verdict = CarrierEstimate::Verdict;
using scrambled::Condition;

// Uses a fresh finder for each call and cuts the last piece to what is left: 10000 samples at the
// default go in as 4096, 4096 and 1808. The piece must not be zero for a sound with samples, or
// the loop would not advance. An empty sound reaches Finish without a Push.
CarrierEstimate Find(const std::vector<short>& sound, int rate, std::size_t piece = 4096) {
  CarrierFinder finder(rate);
  for (std::size_t at = 0; at < sound.size(); at += piece) {
    finder.Push(std::span<const short>(sound).subspan(at, std::min(piece, sound.size() - at)));
  }
  return finder.Finish();
}

bool HaveSpeech() {
  return !scrambled::Espeak(scrambled::kVoices[0]).empty();
}

TEST(RealFftTest, BinsHoldTheSumsOfTheDefinition) {
  RealFft fft(16);
  const std::span<float> input = fft.Input();
  for (std::size_t at = 0; at < input.size(); ++at) {
    // A cosine in bin 3 and a sine in bin 5, over a constant.
    const auto n = static_cast<double>(at);
    input[at] = static_cast<float>(0.5 + std::cos(2 * std::numbers::pi * 3 * n / 16.0) +
                                   2 * std::sin(2 * std::numbers::pi * 5 * n / 16.0));
  }
  const auto bins = fft.Forward();
  ASSERT_EQ(bins.size(), 9U);
  for (std::size_t k = 0; k < bins.size(); ++k) {
    // The sums are not scaled by the length: the constant gives 16 * 0.5 = 8, the cosine of
    // amplitude 1 gives 16 / 2 = 8, and the sine of amplitude 2 gives 16 along the negative
    // imaginary axis, which pins the sign of the exponent.
    const std::complex<float> expected = k == 0   ? std::complex<float>(8, 0)
                                         : k == 3 ? std::complex<float>(8, 0)
                                         : k == 5 ? std::complex<float>(0, -16)
                                                  : std::complex<float>(0, 0);
    EXPECT_NEAR(bins[k].real(), expected.real(), 1e-4) << k;
    EXPECT_NEAR(bins[k].imag(), expected.imag(), 1e-4) << k;
  }
  EXPECT_THROW(RealFft(15), std::invalid_argument);
  EXPECT_THROW(RealFft(0), std::invalid_argument);
}

// Calls the decision step directly, so no sound is needed. The confidence ranges fit the winner's
// lead over its strongest challenger as a share of the winner, the challengers being chance, plain
// speech and a rival carrier. For the lone peak chance is the strongest, (0.8 - 0.15) / 0.8 =
// 0.8125; for the close rival it is (0.8 - 0.78) / 0.8 = 0.025.
TEST(CarrierFinderTest, VerdictFollowsTheEvidence) {
  struct Case {
    const char* what;
    CarrierEvidence evidence;
    Verdict verdict;
    double lowestConfidence;
    double highestConfidence;
  };
  // Entries with five values leave rivalHz at its default; each inverted case gives all six, as
  // its rivalHz is compared below.
  const Case cases[] = {
      {"nothing voiced", {0, 0, 0, 0, 0}, Verdict::kNoSpeech, 0, 0},
      {"too few voiced frames", {10, 0.9, 0.1, 3000, 0}, Verdict::kNoSpeech, 0, 0},
      // 3 / sqrt(400) = 0.15: what chance reaches with 400 random frames.
      {"agreement of chance", {400, 0.1, 0.14, 3000, 0.13}, Verdict::kNoSpeech, 0, 0},
      {"plain comb", {400, 0.6, 0.2, 3000, 0.18, 3100}, Verdict::kNotInverted, 0.6, 0.7},
      {"plain ties the best carrier", {400, 0.5, 0.5, 3000, 0.1}, Verdict::kNotInverted, 0, 0},
      {"inverted, lone peak", {400, 0.0, 0.8, 3023.4, 0.1, 2920}, Verdict::kInverted, 0.8, 0.82},
      {"inverted, close rival", {400, 0.0, 0.8, 3023.4, 0.78, 3125}, Verdict::kInverted, 0, 0.03},
      {"inverted, plain close behind",
       {400, 0.7, 0.8, 3023.4, 0.1, 4000},
       Verdict::kInverted,
       0.1,
       0.13},
      {"inverted, faintly above chance",
       {400, 0, 0.16, 2500, 0, 1400},
       Verdict::kInverted,
       0.06,
       0.07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CarrierEstimate estimate = DecideCarrier(c.evidence);
    EXPECT_EQ(estimate.verdict, c.verdict);
    EXPECT_GE(estimate.confidence, c.lowestConfidence);
    EXPECT_LE(estimate.confidence, c.highestConfidence);
    // The frequencies must pass through unchanged for an inverted verdict and be exactly zero for
    // the other two.
    EXPECT_EQ(estimate.carrierHz, c.verdict == Verdict::kInverted ? c.evidence.bestHz : 0.0);
    EXPECT_EQ(estimate.rivalHz, c.verdict == Verdict::kInverted ? c.evidence.rivalHz : 0.0);
  }
}

// The hit rate per condition on 10-second clips, with margins below the aims
// (the benchmark measures the whole set): within 15 Hz for inverted speech, the
// right verdict for the rest.
TEST(CarrierFinderTest, FindsTheCarrierOfScrambledSpeech) {
  if (!HaveSpeech()) {
    GTEST_SKIP() << "espeak-ng gives no speech";
  }
  struct Row {
    Condition condition;
    // Out of 16 clips for the inverted rows (four voices at four carriers), 8 for the plain ones
    // (four voices, two takes) and 4 for noise.
    int lowestHits;
    int clips = 0;
    int hits = 0;
  };
  Row rows[] = {{Condition::kInvertedSnr20, 13},
                {Condition::kInvertedSnr10, 12},
                {Condition::kPlainSnr20, 7},
                {Condition::kPlainSnr10, 7},
                {Condition::kNoise, 3}};
  const scrambled::Voice voices[] = {scrambled::kVoices[1], scrambled::kVoices[3],
                                     scrambled::kVoices[5], scrambled::kVoices[6]};
  const double carriers[] = {2000, 2718, 3339, 4500};
  // Runs one clip and books it in its row. A miss is only printed here; the test fails later, if
  // the row's hits fall short. The carrier decides a hit for the inverted conditions alone, so the
  // others are given 0.
  const auto judge = [](Row& row, const std::vector<short>& clip, double carrier) {
    const CarrierEstimate found = Find(clip, scrambled::kSpeechRate);
    bool hit = false;
    switch (row.condition) {
      case Condition::kInvertedSnr20:
      case Condition::kInvertedSnr10:
      case Condition::kInvertedSnr4:
      case Condition::kTwoVoicesSnr10:
        hit = found.verdict == Verdict::kInverted && std::abs(found.carrierHz - carrier) <= 15;
        break;
      case Condition::kPlainSnr20:
      case Condition::kPlainSnr10:
        hit = found.verdict == Verdict::kNotInverted;
        break;
      case Condition::kNoise:
        hit = found.verdict == Verdict::kNoSpeech;
        break;
    }
    ++row.clips;
    row.hits += hit ? 1 : 0;
    if (!hit) {
      std::printf("miss: %s, carrier %.0f Hz: verdict %d, %.1f Hz, confidence %.2f\n",
                  scrambled::Name(row.condition), carrier, static_cast<int>(found.verdict),
                  found.carrierHz, found.confidence);
    }
  };
  // Raised before each signal is made, so the speech gets seeds 101 to 124 and the noise 125 to
  // 128. Adding a voice, carrier or take shifts the seeds of everything after it and may change
  // the hit counts.
  std::uint64_t seed = 100;
  for (const scrambled::Voice& voice : voices) {
    for (const double carrier : carriers) {
      // One sent signal serves both inverted rows, with the same seed, so they differ in the
      // reception condition and not in the speech.
      const auto sent = scrambled::Sent(Condition::kInvertedSnr20, voice, carrier, 10, ++seed);
      judge(rows[0], scrambled::Received(Condition::kInvertedSnr20, sent, seed), carrier);
      judge(rows[1], scrambled::Received(Condition::kInvertedSnr10, sent, seed), carrier);
    }
    for (int take = 0; take < 2; ++take) {
      const auto sent = scrambled::Sent(Condition::kPlainSnr20, voice, 0, 10, ++seed);
      judge(rows[2], scrambled::Received(Condition::kPlainSnr20, sent, seed), 0);
      judge(rows[3], scrambled::Received(Condition::kPlainSnr10, sent, seed), 0);
    }
  }
  for (int clip = 0; clip < 4; ++clip) {
    judge(rows[4], scrambled::Clip(Condition::kNoise, voices[0], 0, 10, ++seed), 0);
  }
  std::printf("%-26s %6s %6s %9s\n", "condition (10 s clips)", "clips", "hits", "hit rate");
  for (const Row& row : rows) {
    const double rate = 100.0 * row.hits / row.clips;
    std::printf("%-26s %6d %6d %8.1f%%\n", scrambled::Name(row.condition), row.clips, row.hits,
                rate);
    // The property's name becomes an attribute in the XML report, so whatever is not a letter or
    // digit is replaced. The cast matters because isalnum is undefined for most negative values.
    std::string key = scrambled::Name(row.condition);
    for (char& letter : key) {
      letter = std::isalnum(static_cast<unsigned char>(letter)) ? letter : '_';
    }
    RecordProperty(key + "_hit_rate_percent", std::to_string(std::lround(rate)));
    EXPECT_GE(row.hits, row.lowestHits) << scrambled::Name(row.condition);
  }
}

// A conversation: a man, then a woman, in one recording; each frame's comb is
// read with its own pitch.
TEST(CarrierFinderTest, FindsTheCarrierOfTwoVoicesInTurn) {
  if (!HaveSpeech()) {
    GTEST_SKIP() << "espeak-ng gives no speech";
  }
  for (const double carrier : {2632.0, 3729.0, 4500.0}) {
    SCOPED_TRACE(carrier);
    const CarrierEstimate found =
        Find(scrambled::Clip(Condition::kTwoVoicesSnr10, scrambled::kVoices[6], carrier, 10, 17),
             scrambled::kSpeechRate);
    EXPECT_EQ(found.verdict, Verdict::kInverted);
    EXPECT_NEAR(found.carrierHz, carrier, 15);
  }
}

// Any rate from 1000 to 768000 Hz: the finder converts to its own.
TEST(CarrierFinderTest, FindsTheCarrierAtAnyRate) {
  if (!HaveSpeech()) {
    GTEST_SKIP() << "espeak-ng gives no speech";
  }
  // Low enough for the lowest rate that must still find it: at 6000 Hz the band ends at 3000 Hz,
  // only 132 Hz above this.
  constexpr double kCarrier = 2868;
  const std::vector<short> clip =
      scrambled::Clip(Condition::kInvertedSnr20, scrambled::kVoices[0], kCarrier, 10, 7);
  for (const int rate : {6000, 8000, 11025, 44100, 48000, 130000, 192000, 768000}) {
    SCOPED_TRACE(rate);
    const CarrierEstimate found = Find(Resample(clip, scrambled::kSpeechRate, rate), rate);
    EXPECT_EQ(found.verdict, Verdict::kInverted);
    EXPECT_NEAR(found.carrierHz, kCarrier, 15);
  }
  // Below 2 kHz nothing of the band is left.
  EXPECT_EQ(Find(Resample(clip, scrambled::kSpeechRate, 1000), 1000).verdict, Verdict::kNoSpeech);
  for (const int rate : {999, 768001, 0, -8000}) {
    // Braces are needed: CarrierFinder(rate) as a statement would declare a variable named rate
    // instead of constructing a temporary from it.
    EXPECT_THROW(CarrierFinder{rate}, std::invalid_argument) << rate;
  }
}

// What stands still beside the speech: a carrier leaking from the scrambler,
// mains hum with its harmonics.
TEST(CarrierFinderTest, SteadySoundsBesideTheSpeechDoNotMislead) {
  if (!HaveSpeech()) {
    GTEST_SKIP() << "espeak-ng gives no speech";
  }
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> tones;  // hertz, amplitude
  };
  constexpr double kCarrier = 3023;
  const std::vector<short> clip =
      scrambled::Clip(Condition::kInvertedSnr20, scrambled::kVoices[1], kCarrier, 10, 13);
  const Case cases[] = {
      {"the carrier leaking", {{kCarrier, 1000}}},
      {"the carrier leaking loud", {{kCarrier, 8000}}},
      {"hum at 50 Hz", {{50, 2000}, {100, 1000}, {150, 700}, {250, 400}, {350, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so the tones of one do not pile up on the next.
    std::vector<short> heard = clip;
    for (std::size_t at = 0; at < heard.size(); ++at) {
      double sum = heard[at];
      for (const auto& [hz, amplitude] : c.tones) {
        sum += amplitude * std::cos(2 * std::numbers::pi * hz * static_cast<double>(at) /
                                    scrambled::kSpeechRate);
      }
      // With a loud tone on top of the speech the sum may leave the range of a short; without the
      // clamp it would wrap to the other sign.
      heard[at] = static_cast<short>(std::lround(std::clamp(sum, -32768.0, 32767.0)));
    }
    const CarrierEstimate found = Find(heard, scrambled::kSpeechRate);
    EXPECT_EQ(found.verdict, Verdict::kInverted);
    EXPECT_NEAR(found.carrierHz, kCarrier, 15);
  }
}

// However the stream is cut, the frames are the same: at the working rate, and
// at a rate averaged in boxes before the rate converter.
TEST(CarrierFinderTest, PiecesOfAnySizeGiveTheSameAnswer) {
  if (!HaveSpeech()) {
    GTEST_SKIP() << "espeak-ng gives no speech";
  }
  const std::vector<short> clip =
      scrambled::Clip(Condition::kInvertedSnr20, scrambled::kVoices[2], 3196, 6, 9);
  for (const int rate : {CarrierFinder::kWorkRate, 200000}) {
    const std::vector<short> sound = Resample(clip, scrambled::kSpeechRate, rate);
    const CarrierEstimate whole = Find(sound, rate, sound.size());
    // Guards the comparisons below: had the whole sound given no speech, pieces that found nothing
    // either would match it.
    EXPECT_EQ(whole.verdict, Verdict::kInverted);
    // Pieces of one sample each at 200 kHz would take the rate converter long.
    for (const std::size_t piece : {rate == CarrierFinder::kWorkRate ? 1U : 7U, 127U, 4096U}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz in pieces of " << piece);
      const CarrierEstimate cut = Find(sound, rate, piece);
      EXPECT_EQ(cut.verdict, whole.verdict);
      // Compared exactly, without a tolerance: identical frames must lead through the same
      // arithmetic to the same numbers.
      EXPECT_EQ(cut.carrierHz, whole.carrierHz);
      EXPECT_EQ(cut.confidence, whole.confidence);
    }
  }
}

TEST(CarrierFinderTest, SoundsWithoutVoiceAreNoSpeech) {
  struct Case {
    const char* what;
    std::vector<short> sound;
  };
  constexpr int kRate = 16000;
  // Mains hum: a steady comb of 60 Hz harmonics, over a little white noise.
  std::vector<short> hum(10 * kRate);
  const std::vector<float> hiss = scrambled::WhiteNoise(hum.size(), 30, 3);
  for (std::size_t at = 0; at < hum.size(); ++at) {
    double sum = hiss[at];
    // Fifty harmonics reach 3000 Hz, with amplitudes falling from 3000 at 60 Hz to 60 at the top.
    // The comb resembles that of a voice, but its pitch stands still.
    for (int harmonic = 1; harmonic <= 50; ++harmonic) {
      sum += 3000.0 / harmonic *
             std::sin(2 * std::numbers::pi * 60 * harmonic * static_cast<double>(at) / kRate);
    }
    hum[at] = static_cast<short>(std::lround(std::clamp(sum, -32768.0, 32767.0)));
  }
  const Case cases[] = {
      {"nothing", {}},
      {"silence", std::vector<short>(10 * kRate, 0)},
      {"a steady tone", Tone(1000, kRate, 10 * kRate)},
      {"a carrier leaking alone", Tone(3339, kRate, 10 * kRate, 300)},
      {"babble-like noise", Babble(10 * kRate)},
      {"mains hum", hum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Find(c.sound, kRate).verdict, Verdict::kNoSpeech);
  }
}

// Enough comes after a bounded stretch of speech, and after two minutes of
// anything: a caller reading a long recording stops early.
TEST(CarrierFinderTest, HearsEnoughWithinABoundedStretch) {
  constexpr int kRate = CarrierFinder::kWorkRate;
  CarrierFinder silence(kRate);
  const std::vector<short> second(kRate, 0);
  int seconds = 0;
  // The limit of 200 ends the loop should Enough never come true. Pushing whole seconds makes the
  // count exact: Enough must turn true after the 120th push, not before.
  for (; !silence.Enough() && seconds < 200; ++seconds) {
    silence.Push(second);
  }
  EXPECT_EQ(seconds, 120);
  // Placed after the silence check, which therefore runs without espeak-ng too.
  if (!HaveSpeech()) {
    GTEST_SKIP() << "espeak-ng gives no speech";
  }
  const std::vector<short> speech =
      Resample(scrambled::Clip(Condition::kInvertedSnr20, scrambled::kVoices[0], 3729, 10, 11),
               scrambled::kSpeechRate, kRate);
  CarrierFinder finder(kRate);
  seconds = 0;
  // The same 10-second clip is pushed again and again, so the count moves in tens and passing
  // means enough was heard after at most 110 seconds.
  for (; !finder.Enough() && seconds < 200; seconds += 10) {
    finder.Push(speech);
  }
  EXPECT_LT(seconds, 120);
  const CarrierEstimate found = finder.Finish();
  EXPECT_EQ(found.verdict, Verdict::kInverted);
  EXPECT_NEAR(found.carrierHz, 3729, 15);
}

}  // namespace
