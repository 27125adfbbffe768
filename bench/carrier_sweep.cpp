// The cost of meeting a carrier in hertz: the shifter alone on one block, and
// a second of sound through the block driver for carriers across the range,
// each beside its clean point without the shift (the yardstick).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "cli/block_driver.h"
#include "cli/carrier.h"
#include "cli/frequency_shifter.h"
#include "cli/sample_stream.h"

namespace {

class DiscardingSink : public SampleSink {
 public:
  void Write(std::span<const short> frames) override { benchmark::DoNotOptimize(frames.data()); }
  void Finish() override {}
};

std::vector<short> SpeechLike(int rate, std::size_t frames) {
  std::vector<short> sound(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    sound[n] = static_cast<short>(6000 * std::sin(2 * std::numbers::pi * 220 * t) +
                                  3000 * std::sin(2 * std::numbers::pi * 1250 * t));
  }
  return sound;
}

// One block of 512 samples at 11025 Hz; it lasts 46.4 ms.
void BM_ShiftOneBlock(benchmark::State& state) {
  FrequencyShifter shifter(7.3, 11025);
  const auto input = SpeechLike(11025, 512);
  std::vector<short> block(512);
  for (auto _ : state) {
    block = input;
    benchmark::DoNotOptimize(shifter.Shift(block).data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(512.0 / 11025, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ShiftOneBlock);

// A second of sound at the rate given; range(1) is the carrier in hertz,
// range(2) 1 with its shift and 0 at its clean point alone.
void BM_DriveOneSecond(benchmark::State& state) {
  const auto rate = static_cast<int>(state.range(0));
  const CarrierPoint at = NearestCleanPoint(static_cast<double>(state.range(1)));
  const double shiftHz = state.range(2) != 0 ? at.shiftHz : 0;
  const auto input = SpeechLike(rate, static_cast<std::size_t>(rate));
  for (auto _ : state) {
    DiscardingSink sink;
    BlockDriver driver(at.point, std::nullopt, 1, rate, rate, sink, shiftHz);
    driver.Push(input);
    driver.Finish();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DriveOneSecond)
    ->ArgsProduct({{11025, 48000}, {300, 2632, 3729, 5400}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
