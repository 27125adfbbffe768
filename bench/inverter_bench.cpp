#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/spectral_inverter.h"

namespace {

// Takes the played block and drops it: only the inverter is timed.
class DiscardingHost : public InverterHost {
 public:
  int RatePosition() const override { return 4200; }
  int HPFRatePosition() const override { return 100; }
  int InputBufferSize() const override { return 1024; }
  void PlayBlock(char* data, int /*size*/) override { benchmark::DoNotOptimize(data); }
};

// One recorded block through the inverter with the inverter and the high-pass on.
void BM_InvertOneBlock(benchmark::State& state) {
  DiscardingHost host;
  SpectralInverter inverter(host);
  inverter.InitNSP();
  inverter.InvOn = true;
  inverter.HPFOn = true;
  inverter.InvIndex = 840;
  std::vector<short> speechLike(512);
  for (std::size_t n = 0; n < speechLike.size(); ++n) {
    const double t = static_cast<double>(n) / 11025;
    speechLike[n] = static_cast<short>(6000 * std::sin(2 * std::numbers::pi * 220 * t) +
                                       3000 * std::sin(2 * std::numbers::pi * 1250 * t));
  }
  std::vector<short> block(512);
  for (auto _ : state) {
    block = speechLike;
    inverter.WaveInData(reinterpret_cast<char*>(block.data()), 1024);
  }
  // A block lasts 512 / 11025 s = 46.4 ms: how many times faster than real time
  // the work goes (its share of a block is 100 / that, in percent).
  state.counters["x_realtime"] =
      benchmark::Counter(512.0 / 11025, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InvertOneBlock);

}  // namespace
