/*
 * Counts frames in one of two states: armed after a source change, looking for a long enough
 * silent run, or unheard after reporting one, waiting for a sound. Delivered drives both, and
 * skips the scan when neither holds.
 */
#include "wave/drivers/dead_input_watch.h"

#include <algorithm>

DeadInputWatch::DeadInputWatch(const WAVEFORMATEX& format)
    : frame_bytes_(FrameBytes(format)),
      silence_(static_cast<char>(SilenceByte(format))),
      silent_frames_(BytesFor(format, kSilentSeconds) / FrameBytes(format)),
      within_frames_(BytesFor(format, kWithinSeconds) / FrameBytes(format)),
      settle_frames_(BytesFor(format, kSettleSeconds) / FrameBytes(format)) {}

void DeadInputWatch::Began() {
  settling_ = settle_frames_;
  armed_ = false;
}

void DeadInputWatch::SourceChanged() {
  if (unheard_ || settling_ > 0) {
    return;
  }
  armed_ = true;
  seen_ = 0;
  run_ = 0;
}

bool DeadInputWatch::FrameSilent(const char* frame) const {
  return std::all_of(frame, frame + frame_bytes_, [this](char byte) { return byte == silence_; });
}

bool DeadInputWatch::Delivered(const char* bytes, std::size_t count) {
  // The min keeps the unsigned countdown from wrapping below zero.
  settling_ -= std::min(settling_, count / frame_bytes_);
  for (std::size_t at = 0; (armed_ || unheard_) && at + frame_bytes_ <= count; at += frame_bytes_) {
    if (!FrameSilent(bytes + at)) {
      unheard_ = false;
      run_ = 0;
      // Sound, and no silence began in time: the stream lives.
      armed_ = armed_ && seen_ < within_frames_;
    } else if (armed_ && ++run_ >= silent_frames_) {
      // The run may end past the window: with limits of 8000 and 2000 frames, silence from frame
      // 7999 fires at 9998.
      armed_ = false;
      unheard_ = true;
      return true;
    }
    ++seen_;
  }
  return false;
}
