/*
 * Makes test sounds (tones, speech-like noise, speech from espeak-ng), reads and writes WAV files,
 * and runs sounds through the engine in two ways. One goes through BlockDriver into a sink that
 * collects the output; the other feeds SpectralInverter fixed blocks through a host that collects
 * what is played, so tests can compare the two. Sounds are vectors of 16-bit samples, with
 * channels interleaved where there is more than one.
 */
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "cli/block_driver.h"
#include "cli/resampler.h"
#include "cli/sample_stream.h"

// Sounds for the command line's tests, and the engine as the window drives it.

// A directory of the running test's own: ctest runs the cases of one binary side by side.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern =
        (std::filesystem::path(testing::TempDir()) / "mirrotone-cli.XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the string must be writable and is
    // kept only after success.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  ~ScratchDirectory() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy's destructor would remove the directory while the other object still uses it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class VectorSink : public SampleSink {
 public:
  void Write(std::span<const short> frames) override {
    samples.insert(samples.end(), frames.begin(), frames.end());
  }
  void Finish() override { finished = true; }

  std::vector<short> samples;
  bool finished = false;
};

// Mono or interleaved frames through the driver, pushed in pieces of the given
// sizes in turn (in frames).
inline std::vector<short> Invert(const std::vector<short>& input, int rate, int point = 4200,
                                 std::optional<int> highpass = std::nullopt, int channels = 1,
                                 std::optional<int> out_rate = std::nullopt,
                                 std::vector<std::size_t> pieces = {4096}) {
  VectorSink sink;
  BlockDriver driver(point, highpass, channels, rate, out_rate.value_or(rate), sink);
  const auto width = static_cast<std::size_t>(channels);
  std::size_t at = 0;
  for (std::size_t turn = 0; at < input.size(); ++turn) {
    // Pieces are given in frames but the input is counted in samples: in stereo, {1000, 3} pushes
    // 2000 samples, then 6, then 2000 again. The list must not be empty and must hold a size above
    // zero.
    const std::size_t take = std::min(pieces[turn % pieces.size()] * width, input.size() - at);
    driver.Push(std::span<const short>(input).subspan(at, take));
    at += take;
  }
  driver.Finish();
  return sink.samples;
}

// The engine as the window drives it: tables prepared when the input opens,
// the index from the point, the inverter switched on, then each recorded block
// of 1024 bytes in turn; the last block zero-padded and cut.
class WindowLikeHost : public InverterHost {
 public:
  WindowLikeHost(int point, std::optional<int> highpass) : point_(point), highpass_(highpass) {}
  int RatePosition() const override { return point_; }
  // Without a highpass the position reads 100, but HPFOn is then left false.
  int HPFRatePosition() const override { return highpass_.value_or(100); }
  int InputBufferSize() const override { return 1024; }
  void PlayBlock(char* data, int size) override {
    const auto* samples = reinterpret_cast<const short*>(data);
    played.insert(played.end(), samples, samples + size / 2);
  }
  std::vector<short> played;

 private:
  int point_;
  std::optional<int> highpass_;
};

inline std::vector<short> AsTheWindowPlays(const std::vector<short>& input, int point,
                                           std::optional<int> highpass) {
  WindowLikeHost host(point, highpass);
  SpectralInverter inverter(host);
  // Integer division, so points 4200 to 4204 share index 840.
  inverter.InvIndex = static_cast<std::int16_t>(point / 5);
  inverter.InitNSP();
  inverter.InvOn = true;
  inverter.HPFOn = highpass.has_value();
  for (std::size_t at = 0; at < input.size(); at += 512) {
    // A new zeroed block each time pads the last one: 1300 samples make three blocks, the last
    // with 276 samples and 236 zeros, and the resize below cuts what was played back to 1300.
    std::vector<short> block(512, 0);
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at),
                std::min<std::size_t>(512, input.size() - at), block.begin());
    inverter.WaveInData(reinterpret_cast<char*>(block.data()), 1024);
  }
  host.played.resize(input.size());
  return host.played;
}

inline std::vector<short> Tone(double hz, int rate, std::size_t frames, double amplitude = 8000) {
  std::vector<short> tone(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    tone[n] = static_cast<short>(std::lround(
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate)));
  }
  return tone;
}

// Noise shaped a little like speech: loud and quiet stretches, all frequencies.
inline std::vector<short> Babble(std::size_t frames, std::uint32_t seed = 7) {
  std::vector<short> sound(frames);
  double low = 0;
  for (std::size_t n = 0; n < frames; ++n) {
    // Unsigned arithmetic wraps at 2 to the 32nd, so a seed gives the same sequence each time;
    // tests rely on this when they make the same sound twice.
    seed = seed * 1664525U + 1013904223U;
    const double white = static_cast<double>(seed >> 8) / (1U << 24) - 0.5;
    // The white value lies between -0.5 and 0.5, so this running sum stays within 0.5 / (1 - 0.9)
    // = 5. The sample below then stays within 6000 * 5 + 4000 * 0.5 = 32000 and fits a short
    // without clamping.
    low = 0.9 * low + white;
    const double loudness = 0.5 + 0.5 * std::sin(static_cast<double>(n) / 900.0);
    sound[n] = static_cast<short>(std::lround(loudness * (6000 * low + 4000 * white)));
  }
  return sound;
}

inline std::vector<short> Interleave(const std::vector<short>& left,
                                     const std::vector<short>& right) {
  std::vector<short> both;
  // Right must be at least as long as left; what it has beyond that is dropped.
  for (std::size_t n = 0; n < left.size(); ++n) {
    both.push_back(left[n]);
    both.push_back(right[n]);
  }
  return both;
}

inline std::vector<short> Channel(const std::vector<short>& interleaved, std::size_t channel) {
  std::vector<short> one;
  // The step of 2 fits stereo only.
  for (std::size_t n = channel; n < interleaved.size(); n += 2) {
    one.push_back(interleaved[n]);
  }
  return one;
}

inline std::vector<short> Resample(const std::vector<short>& sound, int from, int to) {
  if (from == to) {
    return sound;
  }
  Resampler resampler(from, to, 1);
  const auto head = resampler.Process(sound);
  std::vector<short> out(head.begin(), head.end());
  const auto tail = resampler.Drain();
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

inline void WriteWav(const std::filesystem::path& path, const std::vector<short>& samples, int rate,
                     int channels = 1) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // This call counts items, not frames, so the size over all channels is what it needs.
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

struct Sound {
  std::vector<short> samples;
  int rate = 0;
  int channels = 0;
};

inline Sound ReadSound(const std::filesystem::path& path) {
  // libsndfile wants the format field zero when it opens a file for reading, unless the file is
  // raw.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return {};
  }
  Sound sound{std::vector<short>(static_cast<std::size_t>(info.frames * info.channels)),
              info.samplerate, info.channels};
  sf_read_short(file, sound.samples.data(), static_cast<sf_count_t>(sound.samples.size()));
  sf_close(file);
  return sound;
}

// A few sentences from espeak-ng at its rate, or nothing when it is missing.
inline Sound Speech(const std::filesystem::path& directory) {
  const auto path = directory / "speech.wav";
  const std::string command =
      "espeak-ng -w '" + path.string() +
      "' 'Scrambled speech comes back plain when it is inverted again with the same point. "
      "Every block of the recording is turned around within its band.' 2>/dev/null";
  // A missing program makes the shell return a nonzero status, which becomes an empty sound for
  // callers to check before they use it.
  if (std::system(command.c_str()) != 0) {
    return {};
  }
  return ReadSound(path);
}
