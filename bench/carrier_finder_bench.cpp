// The carrier finder on the test set of 10-second clips: hit rate, errors and
// speed per condition; with --hour, an hour of sound streamed through it, for
// its memory (run under GNU time for the peak).
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli/carrier_finder.h"
#include "cli/scrambled_speech.h"

namespace {

using scrambled::Condition;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

struct Row {
  int clips = 0;
  int hits = 0;
  std::vector<double> errors;  // inverted clips called inverted: |found - true| in Hz
  std::vector<double> confidences;
  int sure = 0;  // clips called with a confidence of at least kSure
  int sureHits = 0;
};

constexpr double kSure = 0.1;

struct Timing {
  double audioSeconds = 0;
  double cpuSeconds = 0;
};

CarrierEstimate Find(const std::vector<short>& clip, int rate, Timing& timing) {
  const double start = CpuSeconds();
  CarrierFinder finder(rate);
  constexpr std::size_t kPiece = 4096;
  for (std::size_t at = 0; at < clip.size() && !finder.Enough(); at += kPiece) {
    finder.Push(std::span<const short>(clip).subspan(at, std::min(kPiece, clip.size() - at)));
  }
  const CarrierEstimate estimate = finder.Finish();
  timing.cpuSeconds += CpuSeconds() - start;
  timing.audioSeconds += static_cast<double>(clip.size()) / rate;
  return estimate;
}

const char* VerdictName(CarrierEstimate::Verdict verdict) {
  switch (verdict) {
    case CarrierEstimate::Verdict::kInverted:
      return "inverted";
    case CarrierEstimate::Verdict::kNotInverted:
      return "not inverted";
    case CarrierEstimate::Verdict::kNoSpeech:
      return "no speech";
  }
  return "";
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int TestSet(bool quick) {
  constexpr double kSeconds = 10;
  constexpr double kTolerance = 15;
  std::vector<double> carriers(std::begin(scrambled::kCommonCarriers),
                               std::end(scrambled::kCommonCarriers));
  if (!quick) {
    carriers.insert(carriers.end(), std::begin(scrambled::kOtherCarriers),
                    std::end(scrambled::kOtherCarriers));
  }
  const int voices = quick ? 3 : scrambled::kVoiceCount;
  const int plainTakes = quick ? 2 : 4;
  const int noiseClips = quick ? 6 : 24;
  const Condition conditions[] = {Condition::kInvertedSnr20, Condition::kInvertedSnr10,
                                  Condition::kInvertedSnr4,  Condition::kTwoVoicesSnr10,
                                  Condition::kPlainSnr20,    Condition::kPlainSnr10,
                                  Condition::kNoise};
  Row rows[std::size(conditions)];
  Timing timing;
  // Inverted clips by the confidence they were called with: how far it can be trusted.
  constexpr double kBands[] = {0, 0.02, 0.05, 0.1, 0.2, 1.01};
  int bandClips[std::size(kBands) - 1] = {};
  int bandHits[std::size(kBands) - 1] = {};
  const auto judge = [&](std::size_t row, const std::vector<short>& clip, double carrier,
                         const char* voice) {
    const Condition condition = conditions[row];
    const CarrierEstimate found = Find(clip, scrambled::kSpeechRate, timing);
    Row& r = rows[row];
    ++r.clips;
    bool hit = false;
    if (scrambled::IsInverted(condition)) {
      if (found.verdict == CarrierEstimate::Verdict::kInverted) {
        const double error = std::abs(found.carrierHz - carrier);
        r.errors.push_back(error);
        hit = error <= kTolerance;
      }
      for (std::size_t band = 0; band + 1 < std::size(kBands); ++band) {
        if (found.confidence >= kBands[band] && found.confidence < kBands[band + 1]) {
          ++bandClips[band];
          bandHits[band] += hit ? 1 : 0;
        }
      }
    } else if (condition == Condition::kNoise) {
      hit = found.verdict == CarrierEstimate::Verdict::kNoSpeech;
    } else {
      hit = found.verdict == CarrierEstimate::Verdict::kNotInverted;
    }
    r.hits += hit ? 1 : 0;
    r.confidences.push_back(found.confidence);
    if (found.confidence >= kSure) {
      ++r.sure;
      r.sureHits += hit ? 1 : 0;
    }
    if (!hit) {
      std::printf(
          "  miss: %-24s %-9s carrier %6.0f: %s %.1f Hz (runner-up %.1f Hz), confidence %.2f\n",
          scrambled::Name(condition), voice, carrier, VerdictName(found.verdict), found.carrierHz,
          found.rivalHz, found.confidence);
    }
  };
  std::uint64_t seed = 1;
  for (int v = 0; v < voices; ++v) {
    const scrambled::Voice& voice = scrambled::kVoices[v];
    for (const double carrier : carriers) {
      const std::vector<float> sent =
          scrambled::Sent(Condition::kInvertedSnr20, voice, carrier, kSeconds, ++seed);
      if (sent.empty()) {
        std::fprintf(stderr, "carrier_finder_bench: espeak-ng gave no speech\n");
        return 1;
      }
      for (std::size_t row = 0; row < 3; ++row) {
        judge(row, scrambled::Received(conditions[row], sent, seed * 2 + row), carrier, voice.name);
      }
      judge(3, scrambled::Clip(Condition::kTwoVoicesSnr10, voice, carrier, kSeconds, ++seed),
            carrier, voice.name);
    }
    for (int take = 0; take < plainTakes; ++take) {
      const std::vector<float> sent =
          scrambled::Sent(Condition::kPlainSnr20, voice, 0, kSeconds, ++seed);
      for (std::size_t row = 4; row < 6; ++row) {
        judge(row, scrambled::Received(conditions[row], sent, seed * 2 + row), 0, voice.name);
      }
    }
  }
  for (int clip = 0; clip < noiseClips; ++clip) {
    judge(6, scrambled::Clip(Condition::kNoise, scrambled::kVoices[0], 0, kSeconds, ++seed), 0, "");
  }
  std::printf("\n%-26s %6s %6s %9s %12s %12s %12s %16s\n", "condition (10 s clips)", "clips",
              "hits", "hit rate", "median err", "worst err", "median conf", "conf>=0.1: hits");
  for (std::size_t row = 0; row < std::size(conditions); ++row) {
    const Row& r = rows[row];
    const bool inverted = scrambled::IsInverted(conditions[row]);
    const double worst = r.errors.empty() ? 0 : *std::max_element(r.errors.begin(), r.errors.end());
    char median[32] = "-";
    char worstText[32] = "-";
    if (inverted) {
      std::snprintf(median, sizeof median, "%.1f Hz", Median(r.errors));
      std::snprintf(worstText, sizeof worstText, "%.1f Hz", worst);
    }
    std::printf("%-26s %6d %6d %8.1f%% %12s %12s %12.2f %9d of %3d\n",
                scrambled::Name(conditions[row]), r.clips, r.hits,
                100.0 * r.hits / std::max(1, r.clips), median, worstText, Median(r.confidences),
                r.sureHits, r.sure);
  }
  std::printf(
      "(hits: within %.0f Hz for inverted clips, the right verdict otherwise; SNR over\n"
      " the noise's whole band, 0..11025 Hz: 6 dB more within the radio's 300..3000 Hz)\n",
      kTolerance);
  std::printf("\ninverted clips by confidence:\n");
  for (std::size_t band = 0; band + 1 < std::size(kBands); ++band) {
    std::printf("  %.2f..%.2f: %3d of %3d within %.0f Hz\n", kBands[band],
                std::min(1.0, kBands[band + 1]), bandHits[band], bandClips[band], kTolerance);
  }
  std::printf("speed: %.0f s of sound at %d Hz in %.3f s of CPU: %.0fx real time (aim: 500x)\n",
              timing.audioSeconds, scrambled::kSpeechRate, timing.cpuSeconds,
              timing.audioSeconds / timing.cpuSeconds);
  return 0;
}

// An hour (or `seconds`) of scrambled speech at 48000 Hz (or `rate`) streamed
// through one finder that is never told Enough: the heap it holds is printed
// as it goes.
int Long(double seconds, int rate) {
  const std::vector<short> clip =
      scrambled::Clip(Condition::kInvertedSnr10, scrambled::kVoices[0], 3023, 10, 3);
  if (clip.empty()) {
    std::fprintf(stderr, "carrier_finder_bench: espeak-ng gave no speech\n");
    return 1;
  }
  Resampler resampler(scrambled::kSpeechRate, rate, 1);
  std::vector<short> tenSeconds;
  for (const auto part : {resampler.Process(clip), resampler.Drain()}) {
    tenSeconds.insert(tenSeconds.end(), part.begin(), part.end());
  }
  const std::size_t before = mallinfo2().uordblks;
  CarrierFinder finder(rate);
  const auto pieces = static_cast<long long>(seconds / 10);
  const double start = CpuSeconds();
  for (long long piece = 1; piece <= pieces; ++piece) {
    finder.Push(tenSeconds);
    if (piece == 6 || piece == pieces) {
      std::printf("after %5lld s: heap in use %zu KB, of which the finder's %zu KB\n", piece * 10,
                  mallinfo2().uordblks / 1024, (mallinfo2().uordblks - before) / 1024);
    }
  }
  const CarrierEstimate found = finder.Finish();
  const double cpu = CpuSeconds() - start;
  std::printf("%lld s of sound at %d Hz in %.2f s of CPU: %.0fx real time; found %.1f Hz\n",
              pieces * 10, rate, cpu, static_cast<double>(pieces * 10) / cpu, found.carrierHz);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--hour") == 0) {
    return Long(argc > 2 ? std::stod(argv[2]) : 3600, argc > 3 ? std::stoi(argv[3]) : 48000);
  }
  return TestSet(argc > 1 && std::strcmp(argv[1], "--quick") == 0);
}
