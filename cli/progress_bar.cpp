/*
 * Draws a throttled one-line bar by rewriting the same terminal line: Update decides whether to
 * draw, Draw formats the line, and Finish erases it if one was drawn.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <string>

// A total of zero or less disables the bar, so Draw never divides by a zero total.
ProgressBar::ProgressBar(bool enabled, std::int64_t totalFrames, int rate, std::FILE* terminal)
    : enabled_(enabled && totalFrames > 0),
      total_frames_(totalFrames),
      rate_(rate),
      terminal_(terminal) {}

void ProgressBar::Update(std::int64_t framesDone) {
  if (!enabled_) {
    return;
  }
  const auto now = Clock::now();
  // The first update draws at once, without the interval check.
  if (drawn_ && now - last_draw_ < kRedrawEvery) {
    return;
  }
  last_draw_ = now;
  Draw(framesDone);
}

void ProgressBar::Draw(std::int64_t framesDone) {
  const double share =
      std::clamp(static_cast<double>(framesDone) / static_cast<double>(total_frames_), 0.0, 1.0);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const double soundSeconds = static_cast<double>(framesDone) / rate_;
  const auto filled = static_cast<std::size_t>(share * kWidth);
  // The clamped share keeps filled within 0 to kWidth, so the subtraction cannot wrap; 0.5 gives
  // 15 of each.
  const std::string bar =
      std::string(filled, '#') + std::string(static_cast<std::size_t>(kWidth) - filled, '.');
  if (elapsed > 0) {
    std::fprintf(terminal_, "\r[%s] %3d%%  %.0fx real time ", bar.c_str(),
                 static_cast<int>(share * 100), soundSeconds / elapsed);
  } else {
    std::fprintf(terminal_, "\r[%s] %3d%% ", bar.c_str(), static_cast<int>(share * 100));
  }
  std::fflush(terminal_);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (drawn_) {
    std::fprintf(terminal_, "\r\033[K");
    std::fflush(terminal_);
    drawn_ = false;
  }
}
