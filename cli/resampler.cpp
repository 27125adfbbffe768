#include "cli/resampler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {
// What libsoxr may add to a call's output at most beyond the ratio, in frames.
constexpr std::size_t kOutputSlack = 64;
// Input offered to libsoxr at a time: it grows its own buffers to what one call
// holds, so a long piece at a high ratio would cost memory (and, where every
// growth is a copy, as under the sanitizers, time growing with its square).
constexpr std::size_t kSliceFrames = 8192;
}  // namespace

Resampler::Resampler(double inputRate, double outputRate, int channels)
    : channels_(static_cast<std::size_t>(channels)), ratio_(outputRate / inputRate) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the converters run beside the inverter, not across both cores.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_.reset(soxr_create(inputRate, outputRate, static_cast<unsigned>(channels), &error, &io,
                          &quality, &runtime));
  if (error != nullptr) {
    throw std::runtime_error(std::string("rate converter: ") + error);
  }
}

std::span<const short> Resampler::Process(std::span<const short> input) {
  if (input.empty()) {
    return {};  // libsoxr takes no input as the end, and would drain
  }
  input_.assign(input.begin(), input.end());
  return Run(input_.data(), input.size() / channels_);
}

std::span<const short> Resampler::Drain() {
  return Run(nullptr, 0);
}

std::span<const short> Resampler::Run(const float* input, std::size_t frames) {
  // Without input the call drains; it is repeated until nothing more comes.
  std::vector<float>& output = output_;
  output.clear();
  while (true) {
    const std::size_t offered = std::min(frames, kSliceFrames);
    const std::size_t room =
        static_cast<std::size_t>(std::ceil(static_cast<double>(offered) * ratio_)) + kOutputSlack;
    const std::size_t start = output.size();
    output.resize(start + room * channels_);
    std::size_t used = 0;
    std::size_t made = 0;
    const soxr_error_t error =
        soxr_process(soxr_.get(), input, offered, &used, &output[start], room, &made);
    output.resize(start + made * channels_);
    if (error != nullptr) {
      throw std::runtime_error(std::string("rate converter: ") + error);
    }
    if (input != nullptr) {
      input += used * channels_;
      frames -= used;
      if (frames == 0) {
        break;
      }
    } else if (made == 0) {
      break;
    }
  }
  result_.resize(output.size());
  std::transform(output.begin(), output.end(), result_.begin(), [](float value) {
    return static_cast<short>(std::lrint(std::clamp(value, -32768.0F, 32767.0F)));
  });
  return result_;
}
