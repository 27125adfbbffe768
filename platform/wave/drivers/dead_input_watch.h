#pragma once

#include <cstddef>

#include "wave/wave_types.h"

// Tells an input stream that went dead from one that is only quiet. PipeWire's
// pulse server hands a record stream on a sink's monitor nothing but silence
// from the moment the sink is suspended, for good: a move does not mend it,
// a fresh stream does. So once the stream's source has changed, a run of
// exact silence (every byte the format's silence) of kSilentSeconds that
// begins within kWithinSeconds of the change is taken for a dead stream, and
// the stream is to be made afresh. A source that really is silent costs a
// fresh stream, which hears the same silence; and a fresh stream that heard
// nothing but silence yet is not made afresh again until it has heard a sound.
// A stream that starts, or moves, changes its source's state itself: changes
// in its first kSettleSeconds of sound are its own. No locks: the stream's
// thread owns it.
class DeadInputWatch {
 public:
  static constexpr double kSilentSeconds = 0.25;
  static constexpr double kWithinSeconds = 1.0;
  static constexpr double kSettleSeconds = 0.5;

  explicit DeadInputWatch(const WAVEFORMATEX& format);

  // The stream is ready, on a source new to it (it started, or moved).
  void Began();
  // The stream's source changed (its state, or its volume: the server does not
  // say which).
  void SourceChanged();
  // What the stream delivered, `count` bytes of whole frames; true when the
  // stream is to be made afresh (the watch is then disarmed).
  bool Delivered(const char* bytes, std::size_t count);

 private:
  bool FrameSilent(const char* frame) const;

  const std::size_t frame_bytes_;
  const char silence_;  // the format's silent byte
  const std::size_t silent_frames_;
  const std::size_t within_frames_;
  const std::size_t settle_frames_;
  std::size_t settling_ = 0;  // frames before a change is the source's own
  bool armed_ = false;
  bool unheard_ = false;  // made afresh, and no sound heard since
  std::size_t seen_ = 0;  // frames since the change
  std::size_t run_ = 0;   // silent frames running
};
