#pragma once

#include <cstdint>
#include <string>

#include "cli/sample_stream.h"

// 16-bit little-endian frames written to a descriptor as they come, either
// headerless or after a 44-byte WAV header. On a pipe the header's sizes are
// 0xFFFFFFFF ("until the end"), which readers of WAV take; on a file they are
// written in at the end.
class StreamWriter : public SampleSink {
 public:
  enum class Header { kNone, kWav };
  // `name` names the stream in messages.
  StreamWriter(int fd, Header header, int rate, int channels, std::string name = "standard output");

  void Write(std::span<const short> frames) override;
  void Finish() override;

 private:
  int fd_ = -1;
  std::string name_;
  Header header_ = Header::kNone;
  int channels_ = 1;
  std::uint64_t data_bytes_ = 0;
};
