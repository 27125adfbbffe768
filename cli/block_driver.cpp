/*
 * Carries interleaved 16-bit sound through inversion in fixed-size blocks at a fixed rate, and on
 * to a sink. Push converts the input to that rate if needed and ToBlocks gathers it into block_;
 * each full block is split by channel, inverted, shifted if asked, interleaved again and sent
 * through the output converter to Emit. Push takes whole frames; Finish comes once, after the last
 * Push, as it drains the stages in order and fixes the total output length.
 */
#include "cli/block_driver.h"

#include <algorithm>

BlockDriver::BlockDriver(int point, std::optional<int> highpass, int channels, int inputRate,
                         int outputRate, SampleSink& sink, double shiftHz)
    : sink_(sink),
      channels_(static_cast<std::size_t>(channels)),
      input_rate_(inputRate),
      output_rate_(outputRate),
      block_(channels_ * ChannelInverter::kBlockSamples) {
  if (inputRate != ChannelInverter::kBlockRate) {
    to_block_rate_.emplace(inputRate, ChannelInverter::kBlockRate, channels);
  }
  if (outputRate != ChannelInverter::kBlockRate) {
    from_block_rate_.emplace(ChannelInverter::kBlockRate, outputRate, channels);
  }
  for (std::size_t channel = 0; channel < channels_; ++channel) {
    inverters_.push_back(std::make_unique<ChannelInverter>(point, highpass));
    // With no shift shifters_ stays empty, which InvertBlock and DrainShifters rely on.
    if (shiftHz != 0) {
      shifters_.emplace_back(shiftHz, ChannelInverter::kBlockRate);
    }
  }
}

void BlockDriver::Push(std::span<const short> frames) {
  input_frames_ += static_cast<std::int64_t>(frames.size() / channels_);
  if (!to_block_rate_) {
    ToBlocks(frames);
    return;
  }
  ToBlocks(to_block_rate_->Process(frames));
}

void BlockDriver::Finish() {
  if (to_block_rate_) {
    ToBlocks(to_block_rate_->Drain());
  }
  // Input length at the output rate, rounded to nearest: 1000 frames from 44100 to 48000 Hz are
  // 1088.4, so 1088. It is set before the flush so that Emit can trim the padding.
  output_frames_ = (input_frames_ * output_rate_ + input_rate_ / 2) / input_rate_;
  if (block_frames_ > 0) {
    // Clears what earlier blocks left behind the last partial one.
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(block_frames_ * channels_), block_.end(),
              short{0});
    InvertBlock();
  }
  DrainShifters();
  if (from_block_rate_) {
    Emit(from_block_rate_->Drain());
  }
  // The converters give the input's length; this only guards against a frame short.
  const std::vector<short> silence(channels_);
  while (emitted_frames_ < *output_frames_) {
    Emit(silence);
  }
}

void BlockDriver::ToBlocks(std::span<const short> frames) {
  while (!frames.empty()) {
    // Counts samples, not frames: in stereo with 100 frames of room, at most 200 are taken.
    const std::size_t take =
        std::min(frames.size(), (ChannelInverter::kBlockSamples - block_frames_) * channels_);
    std::copy_n(frames.begin(), take,
                block_.begin() + static_cast<std::ptrdiff_t>(block_frames_ * channels_));
    block_frames_ += take / channels_;
    frames = frames.subspan(take);
    if (block_frames_ == ChannelInverter::kBlockSamples) {
      InvertBlock();
    }
  }
}

void BlockDriver::InvertBlock() {
  // Every channel's shifter holds back as many samples as the others.
  std::size_t frames = ChannelInverter::kBlockSamples;
  for (std::size_t channel = 0; channel < channels_; ++channel) {
    for (std::size_t i = 0; i < channel_block_.size(); ++i) {
      channel_block_[i] = block_[i * channels_ + channel];
    }
    inverters_[channel]->Invert(std::span<short, ChannelInverter::kBlockSamples>(channel_block_));
    std::span<const short> inverted = channel_block_;
    if (!shifters_.empty()) {
      inverted = shifters_[channel].Shift(channel_block_);
      frames = inverted.size();
    }
    // Overwrites only this channel's slots in block_, so the channels still to be read are intact.
    ToChannel(channel, inverted);
  }
  block_frames_ = 0;
  FromBlocks(std::span<const short>(block_).first(frames * channels_));
}

void BlockDriver::DrainShifters() {
  std::size_t frames = 0;
  for (std::size_t channel = 0; channel < shifters_.size(); ++channel) {
    const auto held = shifters_[channel].Drain(channel_block_);
    frames = held.size();
    ToChannel(channel, held);
  }
  if (frames > 0) {
    FromBlocks(std::span<const short>(block_).first(frames * channels_));
  }
}

void BlockDriver::ToChannel(std::size_t channel, std::span<const short> samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    block_[i * channels_ + channel] = samples[i];
  }
}

void BlockDriver::FromBlocks(std::span<const short> frames) {
  if (!from_block_rate_) {
    Emit(frames);
    return;
  }
  Emit(from_block_rate_->Process(frames));
}

void BlockDriver::Emit(std::span<const short> frames) {
  auto count = static_cast<std::int64_t>(frames.size() / channels_);
  if (output_frames_) {
    // Until Finish sets the length everything passes; after that, frames beyond it are dropped.
    count = std::clamp<std::int64_t>(*output_frames_ - emitted_frames_, 0, count);
  }
  if (count > 0) {
    sink_.Write(frames.first(static_cast<std::size_t>(count) * channels_));
    emitted_frames_ += count;
  }
}
