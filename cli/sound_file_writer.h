#pragma once

#include <string>

#include "cli/sample_stream.h"
#include "cli/sndfile_handle.h"

// libsndfile's format for a file name's extension (major type and 16-bit or
// compressed subtype); throws naming the file when there is none.
int FormatForPath(const std::string& path);

// A sound file written through libsndfile to an open descriptor, which it takes over.
class SoundFileWriter : public SampleSink {
 public:
  SoundFileWriter(int fd, const std::string& path, int format, int rate, int channels);

  void Write(std::span<const short> frames) override;
  void Finish() override;

 private:
  std::string name_;
  int channels_ = 1;
  SndfileHandle file_;
};
