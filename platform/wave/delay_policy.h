#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "wave/rate_control.h"

// Keeps an output's delay short and steady, from the levels its device
// reports; no locks of its own (the device's lock covers it). The backlog is
// what waits to be played: queued in the device and held by the sound side.
// Once playback has run for a window (measured in sound played, so it runs as
// fast as playback does, stalls included) to start, the backlog's lowest over
// the next is taken as the settled level, less what stood in the device all
// that window (a pile from the start). After each later window:
// - when the backlog never came within the threshold of the settled level for
//   two windows running and stood there (it did not drain at the playing rate,
//   as the rest of a burst does), the part of it that stood in the device is
//   due to be skipped (in the windows after a stall, what the sound side holds
//   above the level too), and what still stands in the window after a skip
//   goes too: a hiccup costs a skip or two, never a lasting delay;
// - when it stood off the level by more than the threshold, steadily, with
//   nothing to skip, for kWindowsToFollow windows, the level follows it: down
//   at any time, never below the least the sound side needs (below the level,
//   steadily or not, it is played a little slower meanwhile, and below that
//   least until it is back), up only soon after the sound side ran short by
//   itself a second time not long after the first (what it holds after that
//   is a cushion it needs); otherwise what stands above the level is played
//   away by a faster rate, within its bound (a server that stood still for a
//   moment as it ran short keeps that moment queued: it is delay, not need);
// - otherwise the playing rate is steered (RateControl) so that the backlog's
//   lowest holds at the settled level while the input's clock and the
//   output's run apart.
class DelayPolicy {
 public:
  // `jumpBytes`: a rise of the backlog that only a stall or a burst brings
  // (more than blocks arriving as they are recorded); the window starts again
  // from it, and what stands above the level for that one window goes.
  DelayPolicy(std::size_t windowBytes, std::size_t skipThreshold, std::size_t jumpBytes,
              std::size_t frameBytes, std::size_t bytesPerSecond)
      : window_bytes_(windowBytes),
        skip_threshold_(skipThreshold),
        jump_bytes_(jumpBytes),
        frame_bytes_(frameBytes),
        bytes_per_second_(static_cast<double>(bytesPerSecond)),
        near_late_(static_cast<std::int64_t>(windowBytes / 4)) {}

  // The least backlog the sound side needs (a server's cushion against blocks
  // that come a little late, what it holds of its own included): the level
  // never follows the backlog below it, and a backlog that stands below it is
  // played a little slower until it is back. Left at none, the level goes
  // where the backlog stands.
  void SetLeastLevel(std::size_t bytes) { least_level_ = bytes; }
  // What the sound side holds (taken earlier, not yet played), as it last told
  // or as the device reckons it since.
  void SetHeld(std::size_t held) { held_ = held; }
  // The bytes waiting in the device at a moment the backlog may be at its
  // lowest: a block arriving, a render.
  void Note(std::size_t waiting);
  // At a render, before it takes from the device: bytes to skip, whole frames
  // (0 for none). The skip is owed until the device has paid it: what it holds
  // goes at once, the rest (what the sound side holds above the level) from
  // the blocks that come next.
  std::size_t Review(std::size_t waiting);
  // Bytes of a skip still owed, and those skipped.
  std::size_t Owed() const { return owed_ + catch_up_owed_; }
  void Paid(std::size_t bytes);
  // After a render took `bytes` from the device, which now holds `waiting`.
  void Taken(std::size_t bytes, std::size_t waiting);
  // Input frames to play per output frame.
  double Ratio() const { return rate_.Ratio(); }
  // The sound side was made anew: its level, and its clock, are measured
  // afresh.
  void Restart();
  // The sound side went to another device, or the sound it plays now comes
  // from another: its clock is learnt afresh, and its level kept. What piled
  // up meanwhile (a server keeps what it held while it moved a stream, and a
  // source moved may hand over what it had at once) goes as a stall's
  // lateness does, if it stands; a device that needs more runs short soon
  // after the skip, and the level rises by the cut.
  void Moved();
  // Whether the level has settled: playback ran its first two windows since
  // opening or the last Restart.
  bool Settled() const { return settled_; }
  // The sound side ran dry. Soon after a skip that cut into what it held, the
  // cut took the cushion it needs: the level rises by the cut, which is not
  // taken again. Not so when a block came late beside it, later than the
  // cushion before the cut would have covered: that, or running dry long after
  // a skip, was a stall, and what the sound side holds of its lateness may go.
  // Where late blocks are told, running dry with none beside it was no stall
  // of ours but the sound side's own shortfall: what it holds above the level
  // after it is a cushion it found it needs, not lateness to skip. Unless, by
  // the device's own account (what it held at its last render and the time
  // since), the sound side had run out `dryBytes` before it was told: a stall
  // that kept every block just within the bound of a late one (a short stop
  // of the whole program, at the wrong moment) ran it dry all the same.
  void RanDry(std::size_t dryBytes);
  // Whether late blocks are told (BlockLate) for this sound side.
  void SetLateBlocksTold(bool told) { late_told_ = told; }
  // A block came `lateBytes` late (its writer stalled): what the sound side
  // holds of its lateness may go. When the sound side ran dry meanwhile, for
  // `dryBytes` (by what waited at its last render and the time since), it
  // plays the sound that comes next that much later than it would have: as
  // much of what waits (never more than the lateness) is due at once, the
  // bytes returned, so that the stall leaves no delay behind, whatever the
  // sound side's own account says. A burst's first block is late against the
  // pace too, but finds the sound side still playing: nothing goes; nor for a
  // lateness past a window (a server or a source that stopped). What of
  // it the blocks waiting do not cover is owed by those recorded during the
  // stall, which come right behind; not by the sound after them.
  std::size_t BlockLate(std::size_t lateBytes, std::size_t dryBytes);
  // The blocks after a late one have caught up with their pace: what a stall
  // cut still owes is let go.
  void CaughtUp() { catch_up_owed_ = 0; }

 private:
  void StartWindow(std::size_t backlog);
  void SetLevel(std::size_t level) { settled_level_ = std::max(level, least_level_); }
  // The position played: bytes taken from the device less what the sound side
  // still holds.
  std::int64_t Played() const { return taken_ - static_cast<std::int64_t>(held_); }
  // The error to steer by: the median of the last kSteeringWindows, `error`
  // the latest. A sound server's level, read from its timing reports, is off
  // by a few milliseconds now and then; the loop would follow each one.
  double SteadyError(double error);
  // The backlog's lowest stood off the level this window, beyond the
  // threshold, with nothing to skip (or above it, soon after the sound side
  // ran short by itself). Steadily so for kWindowsToFollow windows running, it
  // is the sound side's own level that moved (a sink whose latency fell, or a
  // cushion it found it needs): the level follows it, and steering goes on
  // from there. A stall's lateness goes in the windows after it, before this;
  // a burst plays out.
  void StoodOff();
  // Whether the level may follow the backlog up, at played position `played`:
  // the sound side ran short by itself not long before, for the second time
  // within kShortAgainWindows.
  bool FollowsUp(std::int64_t played) const;

  // Running dry within this many windows of a skip blames the skip.
  static constexpr std::int64_t kDryAfterSkipWindows = 3;
  static constexpr std::size_t kSteeringWindows = 5;
  // Windows after a stall, its own included, in which what the sound side
  // holds above the level may go.
  static constexpr int kWindowsAfterStall = 3;
  static constexpr int kWindowsToFollow = 5;
  // Windows after the sound side ran short by itself in which the level may
  // follow the backlog up: the windows it takes to stand, and as many again.
  static constexpr std::int64_t kFollowAfterShortWindows = 2 * kWindowsToFollow;
  // Running short by itself again within this many windows: the cushion was
  // too small. Once alone is a hiccup of the sound side's.
  static constexpr std::int64_t kShortAgainWindows = 60;

  const std::size_t window_bytes_;
  const std::size_t skip_threshold_;
  const std::size_t jump_bytes_;
  const std::size_t frame_bytes_;
  const double bytes_per_second_;
  // A late block and the stream running dry this near (played bytes) are one
  // stall.
  const std::int64_t near_late_;
  bool late_told_ = false;
  std::size_t held_ = 0;
  std::int64_t taken_ = 0;  // bytes taken from the device since opening
  bool playing_ = false;
  std::int64_t window_start_ = 0;  // played position: taken_ minus held_
  std::size_t start_backlog_ = 0;
  std::size_t min_backlog_ = 0;
  std::size_t min_waiting_ = 0;
  bool warmed_ = false;  // playback has run its first window
  bool settled_ = false;
  std::size_t settled_level_ = 0;
  std::size_t least_level_ = 0;
  bool piling_ = false;         // a stall's worth arrived, and nothing has played since
  bool stood_ = false;          // the last window stood above the level, by more than the threshold
  int stall_windows_ = 0;       // windows left in which the sound side's part may go
  bool extended_ = false;       // the window after a skip was opened, since the last stall
  int off_windows_ = 0;         // windows running the backlog stood off the level, steadily
  std::size_t off_lowest_ = 0;  // the backlog's lowest over them
  std::size_t off_highest_ = 0;  // and the highest of their lowests
  std::size_t owed_ = 0;         // of the last skip, still to come from blocks
  // Of the last stall's cut, still to come from the blocks catching up.
  std::size_t catch_up_owed_ = 0;
  std::size_t last_cut_ = 0;        // what the last skip cut from the sound side's part
  std::size_t blamed_ = 0;          // what the level last rose by, blaming a skip
  std::int64_t blamed_at_ = 0;      // played position of that
  std::int64_t late_at_ = -1;       // played position of the last late block
  std::size_t late_bytes_ = 0;      // and how late it came
  std::int64_t short_at_ = -1;      // played position the sound side last ran short by itself
  std::int64_t short_before_ = -1;  // and the time before that
  std::int64_t skipped_at_ = 0;     // played position of the last skip
  std::array<double, kSteeringWindows> errors_{};  // the last windows' errors, in bytes
  std::size_t error_count_ = 0;
  RateControl rate_;
};
