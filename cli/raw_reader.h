#pragma once

#include <array>

#include "cli/sample_stream.h"

// Headerless 16-bit little-endian mono on a descriptor, as a receiver pipes it
// out: whatever has arrived is handed on, without waiting for a full buffer.
class RawReader : public SampleSource {
 public:
  RawReader(int fd, int rate) : fd_(fd), rate_(rate) {}

  int Channels() const override { return 1; }
  int Rate() const override { return rate_; }
  std::optional<std::int64_t> Frames() const override { return std::nullopt; }
  std::size_t Read(std::span<short> buffer) override;

 private:
  int fd_ = -1;
  int rate_ = 0;
  // A sample's first byte, when a read ended between its two bytes.
  bool has_odd_byte_ = false;
  char odd_byte_ = 0;
};
