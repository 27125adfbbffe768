#pragma once

#include <string>

#include "cli/sample_stream.h"
#include "cli/sndfile_handle.h"

// A sound file, or a sound on standard input ("-"), read through libsndfile.
class SoundFileReader : public SampleSource {
 public:
  explicit SoundFileReader(const std::string& path);

  int Channels() const override { return info_.channels; }
  int Rate() const override { return info_.samplerate; }
  std::optional<std::int64_t> Frames() const override;
  std::size_t Read(std::span<short> buffer) override;

 private:
  std::string name_;
  SF_INFO info_{};
  bool seekable_ = false;
  SndfileHandle file_;
};
