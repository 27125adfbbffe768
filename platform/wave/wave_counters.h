#pragma once

#include <atomic>
#include <cstdint>

// What the sound path lost or mended, for the process to read at any time (the
// program's benchmark reads the once-a-second log of them). Counted with
// relaxed atomics from the sound threads: they order nothing.
struct WaveCounters {
  // Input frames that arrived with no buffer queued and no room to hold them.
  std::atomic<std::uint64_t> inputFramesDropped{0};
  // Times the sound server ran out of output to play.
  std::atomic<std::uint64_t> serverUnderruns{0};
  // Times the output queue policy skipped old sound to keep the delay short.
  std::atomic<std::uint64_t> outputSkips{0};
};

// The process-wide counters, over every device.
WaveCounters& TheWaveCounters();

// The counters on standard error, at most once a second and only when they
// changed. Drivers call it from their sound threads as sound flows, so no
// timer runs for it; any thread may.
void LogCountersWhenChanged();

// One line about the sound on standard error, "Mirrotone sound: " first, from any thread.
[[gnu::format(printf, 1, 2)]] void SoundLog(const char* format, ...);
