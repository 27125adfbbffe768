#pragma once

// Tells a block that arrives late against the sound the blocks before it
// carried: its writer stalled (a loaded desktop stops a program now and then),
// and the sound side may have run short meanwhile. Blocks arrive at the pace
// of the clock that recorded them, give or take their writer's jitter; that
// clock may run apart from the one `now` is read on, so the pace is the
// earliest arrival seen, let slip by at most kSlip a second. Late is later
// than the jitter seen lately, by more than a bound: a sound server that
// hands over recorded sound in lumps of its own makes blocks come tens of
// milliseconds apart from their pace, and none of them is a stall. A lateness
// of that size that comes again within kRecurSeconds is such a lump (or a
// writer catching up after a stall already told): it is learned as jitter,
// not told.
class BlockPace {
 public:
  // Later than `lateSeconds` past the jitter seen lately is late.
  explicit BlockPace(double lateSeconds) : late_(lateSeconds) {}

  // A block carrying `seconds` of sound arrived at `now` (seconds, on a steady
  // clock). When it came late, how late, in seconds (0 otherwise); the pace
  // then starts again from it, so a stall is told once, and sound lost with
  // it does not make every block after it late.
  double Arrived(double now, double seconds);
  // Whether the last block came ahead of the pace by more than a lateness
  // told: the blocks recorded during a stall, catching up behind its late one.
  bool Ahead() const { return ahead_; }

 private:
  static constexpr double kSlip = 1e-3;
  // The jitter seen lately fades by half in this many seconds.
  static constexpr double kJitterHalfLife = 10;
  static constexpr double kLearnSeconds = 1;
  static constexpr double kRecurSeconds = 3;
  // A server's lumps are tens of milliseconds: a lateness past this is told,
  // however soon it comes again.
  static constexpr double kMostJitter = 0.06;

  const double late_;
  bool started_ = false;
  double sound_ = 0;    // seconds of sound before this block
  double pace_ = 0;     // the earliest arrival less the sound before it
  double last_ = 0;     // when the last block arrived
  double jitter_ = 0;   // the latest on-pace block came behind the pace, fading
  double late_at_ = 0;  // when the last late block came
  bool late_seen_ = false;
  bool ahead_ = false;
};
