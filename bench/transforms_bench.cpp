// The 16-bit transform pair of nsp.h against FFTW and KissFFT in float, on one 1024-sample frame,
// preceded by a table of its round-trip precision against the ideal 16-bit pair.

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fftr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "nsp/nsp.h"

namespace {

constexpr int kN = kFftFrameLength;
// Real input makes the upper half of the spectrum mirror the lower, so N / 2 + 1 bins hold all of
// it: 513 for 1024 samples.
constexpr int kBins = kN / 2 + 1;

// A voiced-speech-like frame: a 180 Hz harmonic series at 16 kHz with falling harmonics, peaking
// near -6 dBFS, plus a little noise. All three pairs get the same one.
std::vector<short> SpeechLikeFrame() {
  // The fixed seed makes each call return the same frame, so the three benchmarks time identical
  // input.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 60.0);
  std::vector<short> frame(kN);
  for (int n = 0; n < kN; ++n) {
    double v = noise(rng);
    for (int h = 1; h <= 12; ++h) {
      // Harmonic h has amplitude 4000 / h, from 4000 down to 333 at h = 12; the highest, 12 * 180
      // = 2160 Hz, stays well under half the sample rate.
      v += 4000.0 / h * std::sin(2.0 * std::numbers::pi * 180.0 * h * n / 16000.0 + 0.7 * h);
    }
    frame[static_cast<std::size_t>(n)] =
        static_cast<short>(std::lround(std::clamp(v, -32768.0, 32767.0)));
  }
  return frame;
}

void BM_MirrotonePair(benchmark::State& state) {
  const std::vector<short> frame = SpeechLikeFrame();
  std::array<short, kFftCcsLength> buffer{};
  std::array<short, kN> out{};
  int scale = 0;
  // Called without data and ahead of the loop, so that preparing the tables is not charged to the
  // timed iterations.
  nspwRealFft(nullptr, kFftOrder, kFftPrepareTables, kFftBlockExponent, nullptr);
  for (auto _ : state) {
    std::copy(frame.begin(), frame.end(), buffer.begin());  // the forward transform works in place
    nspwRealFft(buffer.data(), kFftOrder, kFftRealToCcs, kFftBlockExponent, &scale);
    // The inverse takes the exponent the forward call has just left in scale, so the two must keep
    // this order and share the variable.
    nspwCcsFftNip(buffer.data(), out.data(), kFftOrder, kFftCcsToReal, kFftBlockExponent, &scale);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MirrotonePair);

// Both plans are bound to these arrays, which must outlive them. Planning and the conversion to
// float stay outside the loop. The inverse is not normalised: out holds kN times the input, and no
// division is timed.
void BM_FftwPair(benchmark::State& state) {
  const std::vector<short> frame = SpeechLikeFrame();
  float* in = fftwf_alloc_real(kN);
  fftwf_complex* spectrum = fftwf_alloc_complex(kBins);
  float* out = fftwf_alloc_real(kN);
  fftwf_plan forward = fftwf_plan_dft_r2c_1d(kN, in, spectrum, FFTW_MEASURE);
  fftwf_plan back = fftwf_plan_dft_c2r_1d(kN, spectrum, out, FFTW_MEASURE);
  std::copy(frame.begin(), frame.end(), in);  // after planning, which overwrites the arrays
  for (auto _ : state) {
    fftwf_execute(forward);  // reads `in` only; c2r clobbers `spectrum`, rebuilt each time
    fftwf_execute(back);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(back);
  fftwf_destroy_plan(forward);
  fftwf_free(out);
  fftwf_free(spectrum);
  fftwf_free(in);
}
BENCHMARK(BM_FftwPair);

// The null arguments make KissFFT allocate each configuration itself, one per direction (0
// forward, 1 inverse), hence the two frees at the end. As with FFTW, the result comes out scaled
// by kN.
void BM_KissFftPair(benchmark::State& state) {
  const std::vector<short> frame = SpeechLikeFrame();
  kiss_fftr_cfg forward = kiss_fftr_alloc(kN, 0, nullptr, nullptr);
  kiss_fftr_cfg back = kiss_fftr_alloc(kN, 1, nullptr, nullptr);
  std::vector<float> in(frame.begin(), frame.end());
  std::vector<kiss_fft_cpx> spectrum(kBins);
  std::vector<float> out(kN);
  for (auto _ : state) {
    kiss_fftr(forward, in.data(), spectrum.data());
    kiss_fftri(back, spectrum.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  kiss_fftr_free(back);
  kiss_fftr_free(forward);
}
BENCHMARK(BM_KissFftPair);

// The ideal 16-bit pair: the spectrum in double, quantised at block exponent s, inverted in
// double and rounded. FFTW in double precision stands in for the exact transforms.
class IdealPair {
 public:
  IdealPair()
      : in_(fftw_alloc_real(kN)),
        spectrum_(fftw_alloc_complex(kBins)),
        out_(fftw_alloc_real(kN)),
        forward_(fftw_plan_dft_r2c_1d(kN, in_, spectrum_, FFTW_ESTIMATE)),
        back_(fftw_plan_dft_c2r_1d(kN, spectrum_, out_, FFTW_ESTIMATE)) {}
  ~IdealPair() {
    fftw_destroy_plan(back_);
    fftw_destroy_plan(forward_);
    fftw_free(out_);
    fftw_free(spectrum_);
    fftw_free(in_);
  }
  // A copy would destroy the same plans and free the same arrays a second time.
  IdealPair(const IdealPair&) = delete;
  IdealPair& operator=(const IdealPair&) = delete;

  // The caller supplies the exponent s, so the loss comes from rounding and clipping the spectrum
  // to 16 bits in steps of 2^s, then rounding the samples.
  std::vector<short> RoundTrip(const std::vector<short>& frame, int s) {
    std::copy(frame.begin(), frame.end(), in_);
    fftw_execute(forward_);
    const double step = std::ldexp(1.0, s);
    for (int k = 0; k < kBins; ++k) {
      for (double& part : spectrum_[k]) {
        // With s = 3 the step is 8: a part of 1234 becomes 154.25, rounds to 154 and is put back
        // as 1232.
        part = std::clamp(std::nearbyint(part / step), -32768.0, 32767.0) * step;
      }
    }
    // The first and last bins of a real signal's spectrum have no imaginary part.
    spectrum_[0][1] = 0.0;
    spectrum_[kBins - 1][1] = 0.0;
    fftw_execute(back_);
    std::vector<short> result(kN);
    for (int n = 0; n < kN; ++n) {
      // FFTW's inverse returns kN times the signal, so the division restores the level before
      // rounding.
      result[static_cast<std::size_t>(n)] =
          static_cast<short>(std::clamp(std::nearbyint(out_[n] / kN), -32768.0, 32767.0));
    }
    return result;
  }

 private:
  // Members are initialised in declaration order, so the arrays must stay above the plans made
  // from them.
  double* in_;
  fftw_complex* spectrum_;
  double* out_;
  fftw_plan forward_;
  fftw_plan back_;
};

// Sums signal and error energy over all frames added, so Snr is the ratio of the totals and not a
// mean of per-frame figures. A signal sum 1000 times the error sum gives 30 dB.
struct ErrorSums {
  double signal = 0.0;
  double error = 0.0;

  void Add(const std::vector<short>& frame, const std::vector<short>& result) {
    for (std::size_t n = 0; n < frame.size(); ++n) {
      const double e = result[n] - frame[n];
      signal += static_cast<double>(frame[n]) * frame[n];
      error += e * e;
    }
  }
  std::string Snr() const {
    // Without error the ratio would divide by zero.
    if (error == 0.0) {
      return "exact";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", 10.0 * std::log10(signal / error));
    return text;
  }
};

// Round-trip SNR on white noise (uniform, peak at the level), summed over many frames.
void PrintPrecisionTable() {
  constexpr int kFrames = 200;
  IdealPair ideal;
  std::mt19937 rng(1);
  std::printf("Round-trip SNR, white noise, %d frames per level\n", kFrames);
  std::printf("%10s  %12s  %12s  %s\n", "level", "mirrotone", "ideal 16-bit", "exponents");
  for (const int level_db : {0, -20, -40, -60}) {
    // Level in dBFS to amplitude: -20 gives a peak of 3276.7, and -60 only about 33 steps of the
    // 16-bit scale.
    const double peak = 32767.0 * std::pow(10.0, level_db / 20.0);
    std::uniform_real_distribution<double> noise(-peak, peak);
    ErrorSums ours;
    ErrorSums best;
    // Starting values outside the expected exponents, so that the first frame replaces both.
    int min_s = 99;
    int max_s = -1;
    for (int f = 0; f < kFrames; ++f) {
      std::vector<short> frame(kN);
      for (short& v : frame) {
        v = static_cast<short>(std::lround(noise(rng)));
      }
      std::vector<short> buffer(kFftCcsLength);
      std::copy(frame.begin(), frame.end(), buffer.begin());
      std::vector<short> result(kN);
      int s = 0;
      nspwRealFft(buffer.data(), kFftOrder, kFftRealToCcs, kFftBlockExponent, &s);
      nspwCcsFftNip(buffer.data(), result.data(), kFftOrder, kFftCcsToReal, kFftBlockExponent, &s);
      ours.Add(frame, result);
      // The ideal pair gets the exponent our pair chose for this very frame, so the two columns
      // differ by arithmetic and not by scaling.
      best.Add(frame, ideal.RoundTrip(frame, s));
      min_s = std::min(min_s, s);
      max_s = std::max(max_s, s);
    }
    std::printf("%6d dBFS  %12s  %12s  %d..%d\n", level_db, ours.Snr().c_str(), best.Snr().c_str(),
                min_s, max_s);
  }
  std::printf("\n");
}

// Prints as the console does and keeps each benchmark's real time for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Colour codes are left out when the output goes to a file or a pipe.
  RecordingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    benchmark::ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!run.error_occurred && (run.run_type == Run::RT_Iteration || median)) {
        // A median, present when the benchmarks are repeated, replaces the single runs and is not
        // overwritten by them; without one, the last run's time stands.
        if (median || !medians_.contains(run.run_name.function_name)) {
          times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        if (median) {
          medians_[run.run_name.function_name] = true;
        }
      }
    }
  }
  // Prints nothing if either benchmark has no recorded time, for instance when a filter left it
  // out. Above 1 means the first is slower: 12 against 8 prints 1.50.
  void PrintRatio(const char* ours, const char* theirs) const {
    const auto a = times_.find(ours);
    const auto b = times_.find(theirs);
    if (a != times_.end() && b != times_.end() && b->second > 0.0) {
      std::printf("%s / %s = %.2f\n", ours, theirs, a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the flags it knows from argv, so whatever is left over afterwards is an
  // error.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  PrintPrecisionTable();
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.PrintRatio("BM_MirrotonePair", "BM_FftwPair");
  reporter.PrintRatio("BM_MirrotonePair", "BM_KissFftPair");
  benchmark::Shutdown();
  return 0;
}
