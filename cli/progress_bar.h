#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

// A one-line bar on a terminal: the share of the input done and the speed as a
// multiple of real time, redrawn a few times a second.
class ProgressBar {
 public:
  // A bar that shows nothing unless `enabled`.
  ProgressBar(bool enabled, std::int64_t totalFrames, int rate, std::FILE* terminal = stderr);
  // An error's message then starts on a clean line.
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(std::int64_t framesDone);
  // Clears the line, leaving the terminal as it was.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kRedrawEvery{100};
  static constexpr int kWidth = 30;

  void Draw(std::int64_t framesDone);

  bool enabled_ = false;
  std::int64_t total_frames_ = 0;
  int rate_ = 1;
  std::FILE* terminal_ = nullptr;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_draw_{};
  bool drawn_ = false;
};
