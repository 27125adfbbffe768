// The watch that tells a dead input stream from a quiet one, on its own.
#include "wave/drivers/dead_input_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// At 100 frames a second: a silent run of 25 frames, begun within 100 of a
// change, tells a dead stream; a change in the 50 frames after the stream
// began is its own.
constexpr DWORD kRate = 100;

struct Step {
  enum { kBegan, kChange, kSilent, kSound } what;
  std::size_t frames = 0;
};

// Delivers the steps in pieces of 7 frames, as a stream's pieces come; returns
// how often the stream was to be made afresh.
int Remakes(const WAVEFORMATEX& format, const std::vector<Step>& steps, char sound) {
  DeadInputWatch watch(format);
  const auto silence = static_cast<char>(SilenceByte(format));
  int remakes = 0;
  for (const Step& step : steps) {
    if (step.what == Step::kBegan || step.what == Step::kChange) {
      step.what == Step::kBegan ? watch.Began() : watch.SourceChanged();
      continue;
    }
    std::vector<char> bytes(step.frames * FrameBytes(format),
                            step.what == Step::kSilent ? silence : sound);
    for (std::size_t at = 0; at < bytes.size(); at += 7 * FrameBytes(format)) {
      const std::size_t count = std::min(bytes.size() - at, 7 * FrameBytes(format));
      remakes += watch.Delivered(bytes.data() + at, count) ? 1 : 0;
    }
  }
  return remakes;
}

TEST(DeadInputWatchTest, SilenceSoonAfterTheSourceChangedTellsADeadStream) {
  const Step began{Step::kBegan};
  const Step change{Step::kChange};
  const auto silent = [](std::size_t frames) { return Step{Step::kSilent, frames}; };
  const auto sound = [](std::size_t frames) { return Step{Step::kSound, frames}; };
  const struct {
    const char* what;
    std::vector<Step> steps;
    int remakes;
  } cases[] = {
      {"silence with no change", {silent(300)}, 0},
      {"silence at once after a change", {sound(50), change, silent(30)}, 1},
      {"sound still in flight, then silence", {change, sound(60), silent(30)}, 1},
      {"silence too short, then sound", {change, silent(20), sound(150), silent(30)}, 0},
      {"silence only well after the change", {change, sound(150), silent(300)}, 0},
      {"a fresh stream silent too: not again", {change, silent(30), change, silent(300)}, 1},
      {"again once the fresh stream heard a sound",
       {change, silent(30), sound(1), change, silent(30)},
       2},
      {"the change the stream's start brought", {began, silent(20), change, silent(300)}, 0},
      {"a change once the stream settled", {began, silent(50), change, silent(30)}, 1},
      {"a fresh stream's start: still not again",
       {change, silent(30), began, silent(60), change, silent(30)},
       1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Remakes(PcmFormat(kRate, 16, 1), c.steps, 0x11), c.remakes) << c.what;
  }
}

// Silence is the format's own: 128 in 8 bits, and every channel of a frame.
TEST(DeadInputWatchTest, SilenceIsEveryByteTheFormatsSilence) {
  const std::vector<Step> changedThenQuiet = {{Step::kChange}, {Step::kSilent, 30}};
  EXPECT_EQ(Remakes(PcmFormat(kRate, 8, 1), changedThenQuiet, 0x11), 1);
  // In 8 bits, 0 is the loudest a sample goes.
  EXPECT_EQ(Remakes(PcmFormat(kRate, 8, 1), {{Step::kChange}, {Step::kSound, 30}}, 0), 0);
  // A stereo frame with sound in one byte only.
  DeadInputWatch watch(PcmFormat(kRate, 16, 2));
  watch.SourceChanged();
  std::vector<char> frames(30 * 4, 0);
  for (std::size_t at = 3; at < frames.size(); at += 4) {
    frames[at] = 1;
  }
  EXPECT_FALSE(watch.Delivered(frames.data(), frames.size()));
}

}  // namespace
