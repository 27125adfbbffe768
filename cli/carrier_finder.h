#pragma once

#include <array>
#include <complex>
#include <memory>
#include <span>
#include <vector>

#include "cli/real_fft.h"
#include "cli/resampler.h"

// What the finder concludes about a recording.
struct CarrierEstimate {
  enum class Verdict { kInverted, kNotInverted, kNoSpeech };
  Verdict verdict = Verdict::kNoSpeech;
  double carrierHz = 0;   // when kInverted
  double confidence = 0;  // 0..1
  // When kInverted: the runner-up carrier, most often one pitch (about 100 or
  // 200 Hz) away; worth trying when the confidence is low.
  double rivalHz = 0;
};

// What the finder has heard, reduced to what the verdict needs. Agreements are
// weighted means of cosines, -1..1: how well the voiced frames' harmonic combs
// line up under one hypothesis.
struct CarrierEvidence {
  double voicedFrames = 0;  // effective number of voiced frames (weights' spread counted)
  double plain = 0;         // agreement with no inversion
  double best = 0;          // agreement at the best carrier
  double bestHz = 0;        // that carrier
  double rival = 0;         // best agreement outside the best carrier's main lobe
  double rivalHz = 0;       // where that is
};

// The verdict from the evidence.
CarrierEstimate DecideCarrier(const CarrierEvidence& evidence);

// Finds the carrier of inverted speech. Voiced speech has harmonics at whole
// multiples of its pitch f0; inversion with carrier C moves harmonic k to
// C - k f0, so each voiced frame's log spectrum holds a comb whose phase at the
// pitch's quefrency q = 1 / f0 is -2 pi C q (and 0 for speech not inverted).
// Each voiced frame adds, for every candidate carrier on a 1 Hz grid, the
// cosine of its phase error; as the pitch moves from frame to frame, the
// frames agree only at the true carrier. The log spectrum is taken less its
// long-term mean (band edges and steady tones stand still; a comb moves with
// the pitch) and its envelope, each bin weighted by how much more it varies
// than noise does.
//
// The sound is converted to 8000 Hz and taken in pieces; the state is a fixed
// grid of scores, so memory grows neither with the length of the input nor
// with the size of what one Push gives.
class CarrierFinder {
 public:
  static constexpr int kWorkRate = 8000;
  // Carriers searched, in hertz.
  static constexpr double kLowestHz = 1400;
  static constexpr double kHighestHz = 5600;

  explicit CarrierFinder(int rate);

  // Any number of samples, streamed.
  void Push(std::span<const short> mono);
  // True once the finder has heard enough to decide; the caller may stop reading.
  bool Enough() const;
  // After the last Push (or once Enough()).
  CarrierEstimate Finish();
  // What Finish decides on, so far.
  CarrierEvidence Evidence() const;

 private:
  std::span<const short> Box(std::span<const short> input);
  void Take(std::span<const short> work);
  void Analyse(const float* frame);
  // Terms of the comb the finder scores each voiced frame by: the pitch's
  // quefrency and its multiples.
  static constexpr int kCombTerms = 2;
  void Score(double quefrency, const std::array<std::complex<double>, kCombTerms>& terms);

  int box_ = 1;  // input samples averaged into one before the rate converter
  int boxCount_ = 0;
  int boxSum_ = 0;
  std::vector<short> boxed_;
  std::unique_ptr<Resampler> resampler_;
  RealFft spectrum_;
  RealFft cepstrum_;
  std::vector<float> window_;
  std::vector<float> taper_;
  std::vector<double> logPower_;
  std::vector<double> longTerm_;
  std::vector<double> spread_;
  std::vector<double> prefix_;
  std::vector<float> pending_;
  std::vector<double> scores_;
  double plainScore_ = 0;
  double weight_ = 0;
  double weightSquares_ = 0;
  long long heardSamples_ = 0;
  long long voicedFrames_ = 0;
  long long spectra_ = 0;
  double lastPlace_ = 0;  // the last frame's pitch, as a quefrency bin; 0 when unvoiced
  bool finished_ = false;
};
