#pragma once

#include <cstddef>
#include <cstdint>

// Keeps an output's delay short, from the levels its device reports; no locks
// of its own (the device's lock covers it). Once playback has run for a
// window (measured in sound played, so it runs as fast as playback does,
// stalls included), the level the sound side holds by itself is taken as the
// settled level. When, over a later window, the backlog (queued plus held)
// never came within the threshold of it, the sound that stood in the queue all
// along is due to be skipped, down to that level: a hiccup that piled up
// blocks costs one skip, never a lasting delay.
class DelayPolicy {
 public:
  DelayPolicy(std::size_t windowBytes, std::size_t skipThreshold, std::size_t frameBytes)
      : window_bytes_(windowBytes), skip_threshold_(skipThreshold), frame_bytes_(frameBytes) {}

  // What the sound side holds (taken earlier, not yet played), as it last told.
  void SetHeld(std::size_t held) { held_ = held; }
  // The queued bytes at a moment the backlog may be at its lowest: a block
  // arriving, a render.
  void Note(std::size_t queued);
  // At a render, before it takes from the queue: bytes of queued sound to skip
  // now, whole frames (0 for none). The caller skips exactly that many.
  std::size_t Review(std::size_t queued);
  // After a render took `bytes` from the queue, which now holds `queued`.
  void Taken(std::size_t bytes, std::size_t queued);

 private:
  void StartWindow(std::size_t queued);

  const std::size_t window_bytes_;
  const std::size_t skip_threshold_;
  const std::size_t frame_bytes_;
  std::size_t held_ = 0;
  std::int64_t taken_ = 0;  // bytes taken from the queue since opening
  bool playing_ = false;
  std::int64_t window_start_ = 0;  // played position: taken_ minus held_
  std::size_t min_backlog_ = 0;
  std::size_t min_queued_ = 0;
  std::size_t min_held_ = 0;
  bool settled_ = false;
  std::size_t settled_level_ = 0;
};
