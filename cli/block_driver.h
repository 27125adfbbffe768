#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "cli/channel_inverter.h"
#include "cli/frequency_shifter.h"
#include "cli/resampler.h"
#include "cli/sample_stream.h"

// Carries a stream of frames at any rate through the engine: converted to
// 11025 Hz, inverted block by block, each channel on its own, converted to the
// output rate and written as soon as each block is made. At 11025 Hz in and
// out nothing is converted, so the output is what the window plays.
//
// A shift (in hertz) moves the inverted band at 11025 Hz, so that a carrier
// between the clean points' carriers is met (see carrier.h). It follows the
// inversion: the engine then sees the very blocks it sees without the shift,
// its high-pass cuts the input's own frequencies, and the shifter's weakest
// band, the lowest 80 Hz, carries what lay just below the carrier, not the
// input's hum.
// Without a shift the output is bit for bit that of the engine alone.
class BlockDriver {
 public:
  BlockDriver(int point, std::optional<int> highpass, int channels, int inputRate, int outputRate,
              SampleSink& sink, double shiftHz = 0);

  // Any number of whole frames, channels interleaved.
  void Push(std::span<const short> frames);
  // After the last frames: inverts the last block zero-padded and gives the
  // output the input's length, the padding cut off.
  void Finish();

 private:
  void ToBlocks(std::span<const short> frames);
  void InvertBlock();
  void DrainShifters();
  // Writes one channel's samples into `block_` from its first frame.
  void ToChannel(std::size_t channel, std::span<const short> samples);
  void FromBlocks(std::span<const short> frames);
  void Emit(std::span<const short> frames);

  SampleSink& sink_;
  std::size_t channels_;
  int input_rate_;
  int output_rate_;
  std::optional<Resampler> to_block_rate_;
  std::optional<Resampler> from_block_rate_;
  std::vector<std::unique_ptr<ChannelInverter>> inverters_;
  std::vector<FrequencyShifter> shifters_;  // one a channel, none without a shift

  std::vector<short> block_;  // interleaved, filled up to block_frames_
  std::size_t block_frames_ = 0;
  std::vector<short> channel_block_ = std::vector<short>(ChannelInverter::kBlockSamples);

  std::int64_t input_frames_ = 0;
  std::int64_t emitted_frames_ = 0;
  std::optional<std::int64_t> output_frames_;  // known at the end
};
