/*
 * Tests a 16-bit block-exponent FFT on 1024-sample frames against a direct transform in double
 * precision. A frame goes through Forward, which gives a packed spectrum and its exponent. That
 * pair then feeds both Back and the exact ReferenceInverse, so the two directions can be judged
 * apart as well as together. Values may differ from the rounded reference by one unit, while
 * exponents, the zero imaginary parts of bins 0 and 512, and saturated results must match exactly.
 * The later tests check what a call may write: a given count of zeros, or nothing for table
 * preparation and unsupported arguments.
 */
#include "nsp/nsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kN = kFftFrameLength;
constexpr int kBins = kN / 2 + 1;

using Samples = std::vector<short>;
using Spectrum = std::vector<std::complex<double>>;  // bins 0..512

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// e^{-2 pi i m / N}, m = 0..N-1: the reference reduces k n modulo N itself, so its angles are
// exact.
const std::vector<std::complex<double>>& Roots() {
  // Built on the first call and kept, because the reference sums look a root up for each pair of
  // bin and sample.
  static const std::vector<std::complex<double>> roots = [] {
    std::vector<std::complex<double>> r(At(kN));
    for (int m = 0; m < kN; ++m) {
      r[At(m)] = std::polar(1.0, -2.0 * std::numbers::pi * m / kN);
    }
    return r;
  }();
  return roots;
}

// X[k] = sum_n x[n] e^{-2 pi i k n / N}, in double.
Spectrum ReferenceSpectrum(const Samples& frame) {
  Spectrum spectrum(At(kBins));
  for (int k = 0; k < kBins; ++k) {
    std::complex<double> sum = 0.0;
    for (int n = 0; n < kN; ++n) {
      // The product peaks at 512 * 1023 = 523776, well inside an int. Taking it modulo 1024 picks
      // the same root: k = 3, n = 500 gives 1500, which is entry 476.
      sum += static_cast<double>(frame[At(n)]) * Roots()[At(k * n % kN)];
    }
    spectrum[At(k)] = sum;
  }
  return spectrum;
}

// The exact back transform of a CCS spectrum at exponent s, before rounding; like the library,
// it takes the imaginary parts of bins 0 and 512 as zero.
std::vector<double> ReferenceInverse(const Samples& ccs, int s) {
  std::vector<double> frame(At(kN));
  for (int n = 0; n < kN; ++n) {
    // Bins 0 and 512 have no mirrored partner, so they count once and not twice. The real part of
    // bin 512 sits at index 2 * 512 = 1024, and its root at sample n is just +1 or -1.
    double sum = ccs[0] + ((n % 2 == 0) ? 1.0 : -1.0) * ccs[At(kN)];
    for (int k = 1; k < kN / 2; ++k) {
      const std::complex<double> w = Roots()[At(k * n % kN)];  // conj of e^{+2 pi i k n / N}
      // In a real frame bin 1024 - k is the conjugate of bin k, so the pair adds up to twice a
      // real part. With w already conjugated, the real part of (a + bi) * conj(w) is a * w.real()
      // + b * w.imag(), hence the plus sign.
      sum += 2.0 * (ccs[At(2 * k)] * w.real() + ccs[At(2 * k + 1)] * w.imag());
    }
    frame[At(n)] = std::ldexp(sum, s) / kN;
  }
  return frame;
}

// Relies on the default floating-point rounding mode: 0.5 becomes 0, while 1.5 and 2.5 both become
// 2.
double RoundTiesEven(double v) {
  return std::nearbyint(v);
}

// Clamps after rounding, so 32767.5, which rounds to 32768, still ends at 32767 and the cast stays
// in range.
short Saturate(double v) {
  return static_cast<short>(std::clamp(RoundTiesEven(v), -32768.0, 32767.0));
}

// Judges the rounded value: 32767.4 fits, 32767.5 goes to 32768 and does not, and -32768.5 goes to
// the even -32768 and does.
bool Fits(double v) {
  const double r = RoundTiesEven(v);
  return r >= -32768.0 && r <= 32767.0;
}

// One exponent serves the whole block, so both parts of all bins must fit. The search ends: no bin
// of a 16-bit frame exceeds 1024 * 32768 = 2^25, which at exponent 11 is at most 16384.
int SmallestExponent(const Spectrum& spectrum) {
  for (int s = 0;; ++s) {
    const double step = std::ldexp(1.0, s);
    if (std::all_of(spectrum.begin(), spectrum.end(), [step](std::complex<double> x) {
          return Fits(x.real() / step) && Fits(x.imag() / step);
        })) {
      return s;
    }
  }
}

// The reference spectrum quantised at exponent s, in CCS layout.
Samples Quantise(const Spectrum& spectrum, int s) {
  Samples ccs(At(kFftCcsLength));
  const double step = std::ldexp(1.0, s);
  for (int k = 0; k < kBins; ++k) {
    // Bin k takes positions 2k and 2k + 1, so bin 512 lands at 1024 and 1025, just past the length
    // of the frame.
    ccs[At(2 * k)] = Saturate(spectrum[At(k)].real() / step);
    ccs[At(2 * k + 1)] = Saturate(spectrum[At(k)].imag() / step);
  }
  return ccs;
}

// A stored value v stands for v * 2^exponent, so neither member means much without the other.
struct Transformed {
  Samples ccs;
  int exponent;
};

Transformed Forward(const Samples& frame) {
  Samples buffer(At(kFftCcsLength), 0x5a5a);  // the two values past the frame must be written too
  std::copy(frame.begin(), frame.end(), buffer.begin());
  // No valid exponent is negative, so a call that leaves this unset fails the comparison with
  // SmallestExponent.
  int exponent = -99;
  nspwRealFft(buffer.data(), kFftOrder, kFftRealToCcs, kFftBlockExponent, &exponent);
  return {buffer, exponent};
}

// The exponent is a copy, so the caller's value stays as it was even though the library gets a
// pointer. The fill pattern makes samples that were never written show up as deviations.
Samples Back(const Samples& ccs, int exponent) {
  Samples frame(At(kN), 0x5a5a);
  nspwCcsFftNip(ccs.data(), frame.data(), kFftOrder, kFftCcsToReal, kFftBlockExponent, &exponent);
  return frame;
}

// The largest |a[i] - b[i]| and the first index where it occurs.
struct Deviation {
  double size = 0.0;
  // Stays -1 when the two sequences agree everywhere.
  int index = -1;
};
// Walks the length of a, so b must be at least as long. Subtracting in double lets two shorts
// differ by the full 65535.
template <typename A, typename B>
Deviation MaxDeviation(const A& a, const B& b) {
  Deviation d;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double e = std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
    if (e > d.size) {
      d = {e, static_cast<int>(i)};
    }
  }
  return d;
}

// Takes a plain function pointer, so a lambda passed here cannot capture anything.
Samples Frame(double (*shape)(int n)) {
  Samples frame(At(kN));
  for (int n = 0; n < kN; ++n) {
    frame[At(n)] = Saturate(shape(n));
  }
  return frame;
}

// The phase comes from the root table, so the tone fits the frame in whole periods. The roots turn
// clockwise, hence the minus sign for the sine. Bin 512 as a cosine alternates between +amplitude
// and -amplitude.
Samples Tone(int bin, double amplitude, bool sine) {
  Samples frame(At(kN));
  for (int n = 0; n < kN; ++n) {
    const std::complex<double> w = Roots()[At(bin * n % kN)];
    frame[At(n)] = Saturate(amplitude * (sine ? -w.imag() : w.real()));
  }
  return frame;
}

// All the energy falls in bin 0, whose value is 1024 * value.
Samples Dc(short value) {
  return Samples(At(kN), value);
}

// The fixed seed repeats the same frame from run to run, so a failure can be reproduced.
Samples Noise(double peak, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(-peak, peak);
  Samples frame(At(kN));
  for (short& v : frame) {
    v = Saturate(uniform(rng));
  }
  return frame;
}

struct FrameCase {
  std::string name;
  Samples frame;
  // Whether the 16-bit spectrum holds the frame to within rounding. Full-scale noise needs a
  // block exponent of 6, whose quantisation noise no back transform can undo.
  bool comes_back = true;
};

// GoogleTest finds this by argument lookup and prints the name in place of 1024 samples.
void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<FrameCase> Frames() {
  return {
      {"Silence", Dc(0)},
      {"DcWhoseBin0IsJustOutOfRange", Dc(32)},  // X[0] = 32768: exponent 1
      {"DcWhoseBin0IsJustInRange", Dc(-32)},    // X[0] = -32768: exponent 0
      {"DcFullScalePositive", Dc(32767)},
      {"DcFullScaleNegative", Dc(-32768)},
      {"CosineBin1", Tone(1, 32767.0, false)},
      {"SineBin1", Tone(1, 32767.0, true)},
      {"CosineBin511", Tone(511, 32767.0, false)},
      {"SineBin511", Tone(511, 32767.0, true)},
      {"AlternatingBin512", Tone(512, 32767.0, false)},
      {"QuietSineBin100", Tone(100, 300.0, true)},
      {"ChirpHalfScale", Frame([](int n) { return 16000.0 * std::sin(0.0004 * n * n); })},
      {"NoiseFullScale", Noise(32767.0, 1), false},
      {"NoiseMinus60dBFS", Noise(32.767, 2)},
  };
}

class NspFrameTest : public ::testing::TestWithParam<FrameCase> {};

// The reference is quantised at the exponent the library returned, so a wrong exponent is reported
// by its own check and does not also distort the comparison of values.
TEST_P(NspFrameTest, ForwardIsTheReferenceSpectrumAtTheSmallestExponent) {
  const Spectrum reference = ReferenceSpectrum(GetParam().frame);
  const Transformed t = Forward(GetParam().frame);

  EXPECT_EQ(t.exponent, SmallestExponent(reference));
  const Deviation d = MaxDeviation(t.ccs, Quantise(reference, t.exponent));
  EXPECT_LE(d.size, 1.0) << "at CCS position " << d.index;
  EXPECT_EQ(t.ccs[1], 0) << "imaginary part of bin 0";
  EXPECT_EQ(t.ccs[At(kN + 1)], 0) << "imaginary part of bin 512";
}

TEST_P(NspFrameTest, BackTransformIsTheExactInverseRounded) {
  const Transformed t = Forward(GetParam().frame);
  // Starts from the library's own spectrum, so errors of the forward transform do not count
  // against the inverse.
  const std::vector<double> exact = ReferenceInverse(t.ccs, t.exponent);
  Samples rounded(At(kN));
  std::transform(exact.begin(), exact.end(), rounded.begin(), Saturate);

  const Deviation d = MaxDeviation(Back(t.ccs, t.exponent), rounded);
  EXPECT_LE(d.size, 1.0) << "at sample " << d.index;
}

// Even an ideal pair loses something to 16-bit storage, so the result is measured against that
// ideal first, and against the input only where the loss is small.
TEST_P(NspFrameTest, RoundTripMatchesTheIdealPair) {
  const Samples& frame = GetParam().frame;
  const Transformed t = Forward(frame);
  const Samples back = Back(t.ccs, t.exponent);

  // The ideal: exact spectrum, quantised at the same exponent, inverted exactly and rounded.
  const std::vector<double> ideal =
      ReferenceInverse(Quantise(ReferenceSpectrum(frame), t.exponent), t.exponent);
  Samples ideal_rounded(At(kN));
  std::transform(ideal.begin(), ideal.end(), ideal_rounded.begin(), Saturate);
  const Deviation from_ideal = MaxDeviation(back, ideal_rounded);
  EXPECT_LE(from_ideal.size, 1.0) << "at sample " << from_ideal.index;

  // At exponent 6 stored values are multiples of 64, so each part of a bin may be off by 32;
  // spread over all bins, that can move samples by more than one unit.
  if (GetParam().comes_back) {
    const Deviation from_frame = MaxDeviation(back, frame);
    EXPECT_LE(from_frame.size, 1.0) << "at sample " << from_frame.index;
  }
}

// GoogleTest builds the test name from this, so case names must be unique and made of letters and
// digits only.
std::string CaseName(const ::testing::TestParamInfo<FrameCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Frames, NspFrameTest, ::testing::ValuesIn(Frames()), CaseName);

// Puts large values at positions 1 and 1025, where a real frame has zeros; they must leave the
// output identical, not merely close.
TEST(NspBackTransformTest, IgnoresTheImaginaryPartsOfBins0And512) {
  const Transformed t = Forward(Noise(20000.0, 3));
  Samples altered = t.ccs;
  altered[1] = 12345;
  altered[At(kN + 1)] = -32768;
  const Samples kept = altered;

  EXPECT_EQ(Back(altered, t.exponent), Back(t.ccs, t.exponent));
  EXPECT_EQ(altered, kept) << "the spectrum is read only";
}

TEST(NspBackTransformTest, SaturatesInsteadOfWrapping) {
  // Spectra of bins 0 and 512 only: x[n] = 2^s / 1024 * (S[0] + S[512] (-1)^n).
  struct Case {
    short bin0;
    short bin512;
    int exponent;
    short even;
    short odd;
  };
  // With exponent 200 the sign alone decides: bins 1 and -2 give 1 - 2 = -1 at even samples and 1
  // + 2 = 3 at odd ones, so the results are pinned to the bottom and the top.
  const Case cases[] = {
      {20000, 20000, 10, 32767, 0},     // 40000 at even samples
      {-20000, 20000, 10, 0, -32768},   // -40000 at odd samples
      {32767, 0, 11, 32767, 32767},     // 65534, which wraps to -2
      {-32768, 0, 12, -32768, -32768},  // -131072, which wraps to 0
      {1, -2, 200, -32768, 32767},      // exponents far beyond any frame's
      {1, 2, 200, 32767, -32768},
      {16384, 16384, 10, 32767, 0},     // 32768 exactly: one past the top
      {-16384, -16384, 10, -32768, 0},  // -32768 exactly: still in range
  };
  for (const Case& c : cases) {
    Samples ccs(At(kFftCcsLength), 0);
    ccs[0] = c.bin0;
    ccs[At(kN)] = c.bin512;
    const Samples back = Back(ccs, c.exponent);
    SCOPED_TRACE(::testing::Message()
                 << "bins " << c.bin0 << ", " << c.bin512 << " at exponent " << c.exponent);
    for (int n = 0; n < kN; ++n) {
      // Ends the whole test at the first wrong sample, so one bad case does not print 1024
      // failures.
      ASSERT_EQ(back[At(n)], n % 2 == 0 ? c.even : c.odd) << "at sample " << n;
    }
  }
}

// The region starts at index 2 and the largest count is 12, which leaves two guard values at
// either end of the 16. A negative count must write nothing.
TEST(NspZeroTest, ZeroesExactlyTheGivenCount) {
  for (const int count : {-5, 0, 1, 7, 12}) {
    Samples buffer(16, 0x5a5a);
    nspwbZero(buffer.data() + 2, count);
    for (int i = 0; i < 16; ++i) {
      const bool zeroed = i >= 2 && i < 2 + count;
      EXPECT_EQ(buffer[At(i)], zeroed ? 0 : 0x5a5a) << "count " << count << ", index " << i;
    }
  }
}

// A recognisable pattern, to see that nothing was written.
Samples Pattern(int length) {
  Samples buffer(At(length));
  for (int i = 0; i < length; ++i) {
    // Values differ at each index and stay within a short: the last of 1026 is 1025 * 37 - 9000 =
    // 28925.
    buffer[At(i)] = static_cast<short>(i * 37 - 9000);
  }
  return buffer;
}

TEST(NspCallTest, PreparingTheTablesChangesNoBuffer) {
  Samples buffer = Pattern(kFftCcsLength);
  int exponent = 42;
  nspwRealFft(buffer.data(), kFftOrder, kFftPrepareTables, kFftBlockExponent, &exponent);
  EXPECT_EQ(buffer, Pattern(kFftCcsLength));
  EXPECT_EQ(exponent, 42);
}

// The rows vary order, flags and scale mode. Besides the buffer, the exponent must keep its value,
// so a refused call cannot pass for a finished one.
TEST(NspCallTest, UnsupportedCallsTouchNothing) {
  struct Call {
    int order;
    int flags;
    int scale_mode;
  };
  const Call forward_calls[] = {{9, kFftRealToCcs, 0},
                                {11, kFftRealToCcs, 0},
                                {0, kFftRealToCcs, 0},
                                {10, 0, 0},
                                {10, kFftCcsToReal, 0},
                                {10, 3, 0},
                                {10, 6, 0},
                                {10, kFftRealToCcs, 1}};
  for (const Call& c : forward_calls) {
    Samples buffer = Pattern(kFftCcsLength);
    int exponent = 42;
    nspwRealFft(buffer.data(), c.order, c.flags, c.scale_mode, &exponent);
    EXPECT_EQ(buffer, Pattern(kFftCcsLength))
        << "forward, order " << c.order << ", flags " << c.flags << ", mode " << c.scale_mode;
    EXPECT_EQ(exponent, 42);
  }

  // The prepare flag is refused here; only the forward entry point is tested as accepting it.
  const Call back_calls[] = {{9, kFftCcsToReal, 0},  {11, kFftCcsToReal, 0},     {10, 0, 0},
                             {10, kFftRealToCcs, 0}, {10, kFftPrepareTables, 0}, {10, 3, 0},
                             {10, kFftCcsToReal, 1}};
  for (const Call& c : back_calls) {
    const Samples spectrum = Pattern(kFftCcsLength);
    Samples frame = Pattern(kN);
    int exponent = 3;
    nspwCcsFftNip(spectrum.data(), frame.data(), c.order, c.flags, c.scale_mode, &exponent);
    EXPECT_EQ(frame, Pattern(kN)) << "back, order " << c.order << ", flags " << c.flags << ", mode "
                                  << c.scale_mode;
    EXPECT_EQ(exponent, 3);
  }
}

}  // namespace
