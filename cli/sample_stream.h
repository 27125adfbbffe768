#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Where the samples come from: 16-bit frames, channels interleaved.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual int Channels() const = 0;
  virtual int Rate() const = 0;
  // The length in frames, when known before the end.
  virtual std::optional<std::int64_t> Frames() const = 0;
  // Fills the front of `buffer` (a whole number of frames) with what is at
  // hand, waiting only for the first of it; returns the frames read, 0 at the end.
  virtual std::size_t Read(std::span<short> buffer) = 0;
};

// Where the samples go: 16-bit frames, channels interleaved.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void Write(std::span<const short> frames) = 0;
  // Called once after the last write; a sink reports here what it could not finish.
  virtual void Finish() = 0;
};
