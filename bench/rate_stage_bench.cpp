#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "wave/rate_stage.h"

namespace {

// One block's worth of sound through the output's rate stage, as a render
// takes it: at a ratio of exactly 1 (a copy) and steering 300 ppm off
// (interpolating), to set its cost beside the inverter's.
void BM_RateStageOneBlock(benchmark::State& state) {
  const double ratio = state.range(0) == 0 ? 1.0 : 1.0003;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 11025;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = 22050;
  RateStage stage(format);
  stage.SetRatio(ratio);
  std::vector<short> block(512);
  for (std::size_t n = 0; n < block.size(); ++n) {
    block[n] = static_cast<short>(
        8000 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(n) / 11025.0));
  }
  std::vector<char> out(2 * 512);
  for (auto _ : state) {
    stage.Push(reinterpret_cast<const char*>(block.data()), 2 * block.size());
    while (stage.Wanted(512) == 0) {
      benchmark::DoNotOptimize(stage.Pull(out.data(), 512));
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(512.0 / 11025, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RateStageOneBlock)->Arg(0)->Arg(1);

}  // namespace
