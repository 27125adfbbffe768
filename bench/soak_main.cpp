// One hour of sound through the wave input, the inverter and the wave output,
// on the simulated device in accelerated time, with the switches and settings
// changed at random. Run once with the output keeping pace and once with it
// stalled for ten minutes in the middle; reports the heap in use, the peak
// resident size and the longest pending list.
#include <malloc.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

#include "support/scoped_wave_driver.h"
#include "support/signal_path_rig.h"
#include "wave/drivers/simulated_wave_driver.h"

namespace {

constexpr int kBlocksPerHour = 77520;  // 3600 s * 11025 / 512
constexpr int kBlocksPerMinute = kBlocksPerHour / 60;
constexpr std::int64_t kBlockFrames = 512;

// Bytes allocated, from the heap proper and as mapped chunks.
long long HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int PendingBlocks(const TEnhWaveOut& out) {
  int count = 0;
  for (const WAVEHDR* h = out.Pending(); h != nullptr;
       h = reinterpret_cast<const WAVEHDR*>(h->dwUser)) {
    ++count;
  }
  return count;
}

struct SoakResult {
  long long heapFirstMinute = 0;  // bytes in use beyond those before the run
  long long heapMax = 0;
  long long heapAfterClose = 0;
  int pendingMax = 0;
  double seconds = 0;
};

SoakResult Soak(bool stallInTheMiddle, long long heapBefore) {
  auto driver = std::make_shared<SimulatedWaveDriver>();
  driver->SetKeepRecords(false);
  driver->SetInputSignal([](std::int64_t frame) {
    const double t = static_cast<double>(frame) / 11025;
    return static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 440 * t) +
                                     2000 * std::sin(2 * std::numbers::pi * 1900 * t));
  });
  std::mt19937 random(12345);
  SoakResult result;
  const auto start = std::chrono::steady_clock::now();
  {
    ScopedWaveDriver driverInUse(driver);
    SignalPathRig rig;
    rig.Open();
    QCoreApplication::processEvents();
    for (int block = 0; block < kBlocksPerHour; ++block) {
      if (block % 97 == 0) {
        rig.inverter.InvOn = random() % 2 == 0;
        rig.inverter.HPFOn = random() % 2 == 0;
        rig.SetRate(1000 + static_cast<int>(random() % 4101));
        rig.hpf = 50 + static_cast<int>(random() % 1451);
      }
      if (stallInTheMiddle) {
        driver->SetPlaybackStalled(block >= 25 * kBlocksPerMinute && block < 35 * kBlocksPerMinute);
      }
      driver->Advance(kBlockFrames);
      QCoreApplication::processEvents();
      result.pendingMax = std::max(result.pendingMax, PendingBlocks(*rig.waveOut));
      if (block % kBlocksPerMinute == kBlocksPerMinute - 1) {
        const long long heap = HeapInUse() - heapBefore;
        if (block < kBlocksPerMinute) {
          result.heapFirstMinute = heap;
        }
        result.heapMax = std::max(result.heapMax, heap);
      }
    }
    rig.Close();
    QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  result.heapAfterClose = HeapInUse() - heapBefore;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("soak: one hour of sound (%d blocks) per run, simulated device\n", kBlocksPerHour);
  std::printf("%-28s %12s %12s %12s %10s %10s\n", "run", "heap 1 min", "heap max", "heap after",
              "pending", "seconds");
  const long long heapBefore = HeapInUse();
  for (bool stall : {false, true}) {
    const SoakResult r = Soak(stall, heapBefore);
    std::printf("%-28s %12lld %12lld %12lld %10d %10.1f\n",
                stall ? "output stalled 10 min" : "output keeping pace", r.heapFirstMinute,
                r.heapMax, r.heapAfterClose, r.pendingMax, r.seconds);
  }
  std::printf("peak resident size: %ld KiB\n", PeakResidentKiB());
  return 0;
}
