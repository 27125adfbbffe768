#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/sample_stream.h"
#include "cli/sndfile_handle.h"

// A sound file, or a sound on standard input ("-"), read through libsndfile.
// Wider encodings (24 and 32 bits, float, double, lossy) are read as floating
// point and brought to 16 bits with rounding, so that they keep their level;
// what lies beyond full scale is clipped and counted.
class SoundFileReader : public SampleSource {
 public:
  explicit SoundFileReader(const std::string& path);

  int Channels() const override { return info_.channels; }
  int Rate() const override { return info_.samplerate; }
  std::optional<std::int64_t> Frames() const override;
  std::size_t Read(std::span<short> buffer) override;

  // Samples that lay beyond full scale and were clipped, so far.
  std::int64_t ClippedSamples() const { return clipped_; }
  // After the end: one line each for what the caller should warn about
  // (clipping, a file shorter than its header says), each naming the file.
  std::vector<std::string> Warnings() const;

 private:
  std::string name_;
  SF_INFO info_{};
  bool seekable_ = false;
  bool sixteenBitsOrFewer_ = false;  // read as it is, not through floating point
  SndfileHandle file_;
  std::vector<float> samples_;
  std::int64_t clipped_ = 0;
  std::int64_t framesRead_ = 0;
  bool ended_ = false;
  // What the header's log says of the sound's bytes: claimed, and held (when
  // the file holds less than claimed).
  std::optional<std::uint64_t> claimedBytes_;
  std::optional<std::uint64_t> heldBytes_;
};

// Float samples (full scale at +-1) to 16 bits, rounded; returns how many lay
// beyond full scale and were clipped. NaN becomes silence.
std::int64_t FloatToShort(std::span<const float> from, std::span<short> to);

// What libsndfile's header log says of the sound's size: the data chunk's
// claimed length and, when the file holds less, what it holds (the
// "(should be N)" it adds).
struct DataSize {
  std::optional<std::uint64_t> claimed;
  std::optional<std::uint64_t> held;
};
DataSize DataSizeFromLog(std::string_view log);

// Sizes that writers on a pipe put in a header to mean "until the end".
bool MeansUntilTheEnd(std::uint64_t claimedBytes);

// What is known at the end of a file for telling whether it ended early.
struct EndFacts {
  DataSize size;
  int frameBytes = 0;                        // 0 when frames are not of a fixed size
  std::optional<std::int64_t> headerFrames;  // the frames the header gives, if it gives them
  std::int64_t framesRead = 0;
  bool seekable = true;  // false on a pipe, where libsndfile cannot tell what is held
};
// One line (without the file's name) when the file ended before its header
// said or in the middle of a frame; none otherwise.
std::optional<std::string> EndWarning(const EndFacts& facts);

// A user's message for a file libsndfile would not open, from the log of the
// failed open and libsndfile's own message.
std::string OpenFailureMessage(std::string_view log, const std::string& libraryMessage);
