#pragma once

#include <soxr.h>

#include <memory>
#include <span>
#include <vector>

// A rate converter for a stream of interleaved 16-bit frames, on libsoxr at
// its high quality. Its output is aligned with its input: the filter's delay
// is taken off the front, and Drain gives the end once the input has ended.
// What either returns lasts until the next call.
class Resampler {
 public:
  Resampler(double inputRate, double outputRate, int channels);

  // Converts `input`; returns what is ready.
  std::span<const short> Process(std::span<const short> input);
  // After the last input: returns what the filter still holds.
  std::span<const short> Drain();

 private:
  struct SoxrDeleter {
    void operator()(soxr_t soxr) const { soxr_delete(soxr); }
  };

  std::span<const short> Run(const float* input, std::size_t frames);

  std::size_t channels_ = 1;
  double ratio_ = 1.0;
  std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter> soxr_;
  std::vector<float> input_;
  std::vector<float> output_;
  std::vector<short> result_;
};
