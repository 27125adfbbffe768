#pragma once

#include <cstddef>
#include <vector>

#include "wave/wave_types.h"

// Plays PCM frames at a rate a little off their own, to follow a clock that
// runs apart from the one they were recorded by: band-limited interpolation
// (a Kaiser-windowed sinc) at a position that moves on by `ratio` input frames
// per output frame. At a ratio of exactly 1 from the start it copies the
// frames unchanged and holds none back; once the ratio has moved, it holds
// back the half width of its filter (under 1.5 ms at 11025 Hz) to look ahead.
class RateStage {
 public:
  explicit RateStage(const WAVEFORMATEX& format);

  void SetRatio(double ratio);
  double Ratio() const { return ratio_; }

  // Input frames still wanted before `frames` output frames can be made.
  std::size_t Wanted(std::size_t frames) const;
  // Takes whole frames of PCM in the format.
  void Push(const char* bytes, std::size_t count);
  // Makes up to `frames` output frames of PCM; returns how many it made.
  std::size_t Pull(char* out, std::size_t frames);
  // Input frames taken and waiting to be passed by the output; not those its
  // filter always holds ahead while it interpolates (a fixed delay of the
  // stage, like a cable's, which no skip or steering can take).
  std::size_t Pending() const;
  // Forgets everything taken: the next frames start afresh.
  void Clear();

 private:
  void Compact();

  const int channels_;
  const int bits_;
  double ratio_ = 1.0;
  bool exact_ = true;          // every output frame so far was an input frame
  std::vector<float> frames_;  // interleaved; the history the filter needs, then what is ahead
  double position_ = 0;        // of the next output frame, in frames from the start of frames_
};
