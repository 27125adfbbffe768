#pragma once

#include <memory>
#include <string>

#include "cli/sample_stream.h"
#include "cli/sndfile_handle.h"

// libsndfile's format for a file name's extension (major type and 16-bit or
// compressed subtype); WAV for a stream without one (/dev/stdout, a FIFO, a
// device). Throws UsageError naming the file when there is none, and
// "Is a directory" for a directory.
int FormatForPath(const std::string& path);
// The same for a format named as its extension ("flac", "wav"), as --type gives it.
int FormatForType(const std::string& type);

// A sound file written through libsndfile to an open descriptor, which stays
// the caller's to close.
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

// The writer for an output of `format` (from FormatForPath) on `fd`: libsndfile,
// except for WAV where the writer cannot seek back to fill in its sizes (a
// FIFO, a device), which libsndfile refuses and which gets a header that says
// "until the end". The descriptor stays the caller's.
std::unique_ptr<SampleSink> OpenSoundFileSink(int fd, bool seekable, const std::string& path,
                                              int format, int rate, int channels);
