#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct SRC_STATE_tag;

// Streaming sample rate conversion of interleaved frames (libsamplerate).
// Successive calls continue one signal: the converter keeps the filter's
// history between them, so blocks join without clicks.
class SampleRateConverter {
 public:
  enum class Quality { kFastest, kMedium, kBest, kLinear };

  SampleRateConverter(int channels, double inputRate, double outputRate,
                      Quality quality = Quality::kFastest);
  ~SampleRateConverter();
  SampleRateConverter(const SampleRateConverter&) = delete;
  SampleRateConverter& operator=(const SampleRateConverter&) = delete;

  // False when libsamplerate refused the setup or failed since; Process then
  // produces nothing.
  bool Ok() const { return error_ == 0; }
  const char* ErrorText() const;

  int Channels() const { return channels_; }
  // Output frames per input frame.
  double Ratio() const { return ratio_; }
  // At most this many frames come out of `inputFrames` frames.
  std::size_t MaxOutputFrames(std::size_t inputFrames) const;

  struct Result {
    std::size_t framesRead = 0;
    std::size_t framesWritten = 0;
  };
  // Converts what fits into `out`; the input not read (when `out` is short)
  // must be passed again. Sizes are in samples, whole frames.
  Result Process(std::span<const float> in, std::span<float> out);
  Result Process(std::span<const std::int16_t> in, std::span<std::int16_t> out);

  // Forgets the history, for a new, unrelated signal.
  void Reset();

 private:
  SRC_STATE_tag* state_ = nullptr;
  int channels_;
  double ratio_;
  int error_ = 0;
  std::vector<float> in_scratch_;
  std::vector<float> out_scratch_;
};
