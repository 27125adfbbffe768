/*
 * Keeps one process-wide set of sound counters and prints them as a line on standard error through
 * SoundLog, remembering the last values and time printed to decide when another is due.
 */
#include "wave/wave_counters.h"

#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

WaveCounters& TheWaveCounters() {
  static WaveCounters counters;
  return counters;
}

void LogCountersWhenChanged() {
  using Clock = std::chrono::steady_clock;
  static std::mutex mutex;
  static Clock::time_point lastTime;
  static std::array<std::uint64_t, 3> last{};
  std::unique_lock lock(mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    return;  // another thread is logging them now
  }
  const Clock::time_point now = Clock::now();
  if (now - lastTime < std::chrono::seconds(1)) {
    return;
  }
  const WaveCounters& counters = TheWaveCounters();
  const std::array<std::uint64_t, 3> current{
      counters.inputFramesDropped.load(std::memory_order_relaxed),
      counters.serverUnderruns.load(std::memory_order_relaxed),
      counters.outputSkips.load(std::memory_order_relaxed)};
  if (current == last) {
    return;
  }
  // Both are set only when a line is printed, so a change met too early is not lost: it still
  // differs from last, and a later call prints it.
  last = current;
  lastTime = now;
  SoundLog("inputFramesDropped=%llu serverUnderruns=%llu outputSkips=%llu",
           static_cast<unsigned long long>(current[0]), static_cast<unsigned long long>(current[1]),
           static_cast<unsigned long long>(current[2]));
}

void SoundLog(const char* format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  // A longer message is cut to 511 characters and the closing null, so it never runs past line.
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  // One write per line, so that lines from two threads do not mix.
  std::fprintf(stderr, "Mirrotone sound: %s\n", line);
}
