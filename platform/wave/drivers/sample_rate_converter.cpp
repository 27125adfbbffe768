/*
 * Converts blocks of interleaved samples between two rates through a libsamplerate state. The
 * constructor leaves the outcome of the setup in error_, which the float Process checks before
 * each conversion. The 16-bit Process runs through scratch buffers and the float one, so the
 * library's errors are caught in one place.
 */
#include "wave/drivers/sample_rate_converter.h"

#include <samplerate.h>

#include <cmath>

namespace {

// Our own error code, beside libsamplerate's positive ones.
constexpr int kBadSetup = -1;

int ConverterType(SampleRateConverter::Quality quality) {
  switch (quality) {
    case SampleRateConverter::Quality::kBest:
      return SRC_SINC_BEST_QUALITY;
    case SampleRateConverter::Quality::kMedium:
      return SRC_SINC_MEDIUM_QUALITY;
    case SampleRateConverter::Quality::kLinear:
      return SRC_LINEAR;
    case SampleRateConverter::Quality::kFastest:
      break;
  }
  return SRC_SINC_FASTEST;
}

}  // namespace

SampleRateConverter::SampleRateConverter(int channels, double inputRate, double outputRate,
                                         Quality quality)
    : channels_(channels), ratio_(inputRate > 0 ? outputRate / inputRate : 0) {
  // An input rate of zero or below gave ratio 0, which libsamplerate does not accept, so it ends
  // here with state_ still null.
  if (channels < 1 || src_is_valid_ratio(ratio_) == 0) {
    error_ = kBadSetup;
    return;
  }
  state_ = src_new(ConverterType(quality), channels, &error_);
  // Ok() looks at error_ alone, so a null state must not go with a zero error.
  if (state_ == nullptr && error_ == 0) {
    error_ = kBadSetup;
  }
}

SampleRateConverter::~SampleRateConverter() {
  if (state_ != nullptr) {
    src_delete(state_);
  }
}

const char* SampleRateConverter::ErrorText() const {
  return error_ == kBadSetup ? "unsupported channel count or rate ratio" : src_strerror(error_);
}

// For 1000 frames from 44100 to 48000, 1088.4 rounds up to 1089 and the result is 1105.
std::size_t SampleRateConverter::MaxOutputFrames(std::size_t inputFrames) const {
  // The filter may release a few frames of earlier input along with these.
  return static_cast<std::size_t>(std::ceil(static_cast<double>(inputFrames) * ratio_)) + 16;
}

SampleRateConverter::Result SampleRateConverter::Process(std::span<const float> in,
                                                         std::span<float> out) {
  if (!Ok()) {
    return {};
  }
  const auto channels = static_cast<std::size_t>(channels_);
  SRC_DATA data{};
  data.data_in = in.data();
  data.data_out = out.data();
  data.input_frames = static_cast<long>(in.size() / channels);
  data.output_frames = static_cast<long>(out.size() / channels);
  // More input may follow, so the filter keeps its tail instead of flushing it.
  data.end_of_input = 0;
  data.src_ratio = ratio_;
  // A failure stays in error_, so later calls return zero counts without reaching the library.
  error_ = src_process(state_, &data);
  if (error_ != 0) {
    return {};
  }
  return {static_cast<std::size_t>(data.input_frames_used),
          static_cast<std::size_t>(data.output_frames_gen)};
}

SampleRateConverter::Result SampleRateConverter::Process(std::span<const std::int16_t> in,
                                                         std::span<std::int16_t> out) {
  if (in_scratch_.size() < in.size()) {
    in_scratch_.resize(in.size());
  }
  if (out_scratch_.size() < out.size()) {
    out_scratch_.resize(out.size());
  }
  src_short_to_float_array(in.data(), in_scratch_.data(), static_cast<int>(in.size()));
  // The scratch buffers may be longer than this block, so the spans take their lengths from the
  // arguments.
  const Result result = Process(std::span<const float>(in_scratch_.data(), in.size()),
                                std::span<float>(out_scratch_.data(), out.size()));
  // After a failure framesWritten is 0 and `out` is left as it was.
  src_float_to_short_array(
      out_scratch_.data(), out.data(),
      static_cast<int>(result.framesWritten * static_cast<std::size_t>(channels_)));
  return result;
}

void SampleRateConverter::Reset() {
  if (state_ != nullptr) {
    src_reset(state_);
  }
}
