// The output's delay policy on its own: levels in, skips out.
#include "wave/delay_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr std::size_t kBlock = 100;  // bytes a block brings and a render takes
constexpr std::size_t kWindow = 1000;
constexpr std::size_t kThreshold = 20;
constexpr std::size_t kJump = 250;

// A queue fed a block at a time and rendered a block at a time, as a device
// feeds its policy; returns the skips the policy asked for. What a render
// could not take (a skip's part owed from the blocks after it, say) is cut
// from the sound side's supply: it then holds that much less than it would.
class Rig {
 public:
  void Write(std::size_t bytes) {
    policy_.Note(queued_);
    queued_ += bytes;
    Pay();
  }
  void Render(std::size_t held) {
    policy_.SetHeld(held > cut_ ? held - cut_ : 0);
    policy_.Note(queued_);
    if (const std::size_t excess = policy_.Review(queued_); excess > 0) {
      skips.push_back(excess);
      Pay();
    }
    const std::size_t taken = std::min(queued_, kBlock);
    cut_ += kBlock - taken;
    queued_ -= taken;
    policy_.Taken(taken, queued_);
  }
  void Steady(int cycles, std::size_t held = 0) {
    for (int i = 0; i < cycles; ++i) {
      Write(kBlock);
      Render(held);
    }
  }
  // Renders with nothing written: what is queued plays out.
  void Drain(int cycles) {
    for (int i = 0; i < cycles; ++i) {
      Render(0);
    }
  }
  // The sound side ran dry (`dry` bytes before it was told, by the device's
  // account), and starts again holding what it would.
  void RanDry(std::size_t dry = 0) {
    policy_.RanDry(dry);
    cut_ = 0;
  }
  // The sound side takes back what skips cut from it.
  void Refill() { cut_ = 0; }
  void Restart() { policy_.Restart(); }
  void Moved() { policy_.Moved(); }
  void Late(std::size_t bytes, std::size_t dry = 0) {
    if (const std::size_t cut = policy_.BlockLate(bytes, dry); cut > 0) {
      skips.push_back(cut);
      Pay();
    }
  }
  void TellLateBlocks() { policy_.SetLateBlocksTold(true); }
  void SetLeastLevel(std::size_t bytes) { policy_.SetLeastLevel(bytes); }
  void CaughtUp() { policy_.CaughtUp(); }
  std::size_t Queued() const { return queued_; }
  double Ratio() const { return policy_.Ratio(); }

  std::vector<std::size_t> skips;

 private:
  DelayPolicy policy_{kWindow, kThreshold, kJump, 2, kWindow};
  // Skips what is owed, as far as the queue allows.
  void Pay() {
    const std::size_t paid = std::min(policy_.Owed(), queued_);
    queued_ -= paid;
    policy_.Paid(paid);
  }

  std::size_t queued_ = 0;
  std::size_t cut_ = 0;
};

TEST(DelayPolicyTest, WhatStoodTwoWholeWindowsIsSkippedOnce) {
  struct Case {
    const char* what;
    std::size_t heldBefore;  // the stream's level while settling
    std::size_t extra;       // bytes written at once after settling
    std::size_t heldAfter;   // the stream's level after them
    std::vector<std::size_t> skips;
  };
  const Case cases[] = {
      {"steady, nothing held", 0, 0, 0, {}},
      {"a burst that stays", 0, 300, 0, {300}},
      {"a burst below the threshold", 0, 10, 0, {}},
      {"held by the stream: its cushion stays", 200, 0, 200, {}},
      {"held by the stream, then a burst", 200, 300, 200, {300}},
      // Sound the stream holds beyond its settled level may be its own (a
      // cushion a hiccup left, a sink's latency): only the queue's part goes,
      // but after a stall's jump, the stream's part goes too.
      {"the stream's own level grows", 200, 0, 300, {}},
      {"a burst while the stream's level grows", 200, 50, 300, {50}},
      {"a stall's jump, its lateness held by the stream",
       200,
       kJump + 100,
       400,
       {kJump + 100 + 200}},
  };
  for (const Case& tested : cases) {
    Rig rig;
    rig.Steady(30, tested.heldBefore);  // settles: two windows played
    if (tested.extra > 0) {
      rig.Write(tested.extra);
    }
    rig.Steady(60, tested.heldAfter);
    EXPECT_EQ(rig.skips, tested.skips) << tested.what;
  }
}

// What a stall left with the stream may not all go in one skip: the stream
// can take back part of what was cut (what it asked for while the device had
// nothing). What still stands the window after goes too, even when the skip
// came in the last window after the stall (one that ran the stream dry, with
// no jump).
TEST(DelayPolicyTest, AStallsLatenessMayTakeTwoSkips) {
  Rig rig;
  rig.Steady(30, 200);
  rig.RanDry();
  for (int i = 0; i < 60 && rig.skips.empty(); ++i) {
    rig.Steady(1, 340);
  }
  rig.Steady(60, 410);  // 70 of the 140 cut from the stream came back
  EXPECT_EQ(rig.skips, (std::vector<std::size_t>{140, 70}));

  // A stream that takes back all that was cut, to a level of its own above
  // ours: two skips for the stall, not one every window.
  Rig refilling;
  refilling.Steady(30, 200);
  refilling.RanDry();
  for (int i = 0; i < 120; ++i) {
    refilling.Steady(1, 340);
    refilling.Refill();
  }
  EXPECT_EQ(refilling.skips, (std::vector<std::size_t>{140, 100}));
}

// A stream whose own level moved after settling, with no stall: down, or up
// soon after it ran short by itself a second time (a cushion it found it
// needs; once alone, as a server that stood still a moment, is a hiccup whose
// moment stays queued). Once it stood there for a few windows, it is the
// level that a stall's lateness is skipped down to, and that steering holds.
// One that took to holding more with no shortfall before (or with one alone)
// is played away a little faster instead, and a stall's skip goes down to the
// level as it was. Never down past the least the sound side needs: played a
// little slower instead, until the backlog is back there.
TEST(DelayPolicyTest, TheLevelFollowsTheStreamsOwnOnceItStands) {
  struct Case {
    const char* what;
    std::size_t held;
    int shortfalls;  // the sound side's own, a few windows apart
    std::size_t least;
    std::vector<std::size_t> skips;
    bool drained;
    bool slowed;
  };
  const Case cases[] = {
      {"down", 100, 0, 0, {kJump + 100}, false, false},
      {"down, to the least it needs", 100, 0, 150, {kJump + 50}, false, true},
      {"down, above the least it needs", 100, 0, 80, {kJump + 100}, false, false},
      {"up, just after running short again", 300, 2, 0, {kJump + 100}, false, false},
      {"up, after running short once", 300, 1, 0, {kJump + 200}, true, false},
      {"up, with no shortfall", 300, 0, 150, {kJump + 200}, true, false}};
  for (const Case& tested : cases) {
    Rig rig;
    rig.TellLateBlocks();
    rig.SetLeastLevel(tested.least);
    rig.Steady(30, 200);
    for (int i = 0; i < tested.shortfalls; ++i) {
      rig.Steady(i > 0 ? 30 : 0, 200);
      rig.RanDry();
    }
    rig.Steady(80, tested.held);
    EXPECT_EQ(rig.Ratio() > 1.0, tested.drained) << tested.what;
    EXPECT_EQ(rig.Ratio() < 1.0, tested.slowed) << tested.what;
    rig.Write(kJump + 100);
    rig.Steady(60, tested.held);
    EXPECT_EQ(rig.skips, tested.skips) << tested.what;
  }
}

// A backlog that sank below the level and wanders there (the blocks' phase
// against the sound side's steps beats over seconds) never stands steadily
// enough to be followed: it is played slower, not left at the faster rate
// that was taking it down to running dry.
TEST(DelayPolicyTest, ABacklogWanderingBelowTheLevelIsPlayedSlower) {
  Rig rig;
  rig.Steady(30, 200);
  rig.Steady(60, 200 + kThreshold - 5);  // just above: steered faster
  ASSERT_GT(rig.Ratio(), 1.0);
  // Two and a half windows at a time: no five windows running stand alike.
  for (int phase = 0; phase < 8; ++phase) {
    rig.Steady(25, phase % 2 == 0 ? 150 : 150 - 3 * kThreshold);
  }
  EXPECT_LT(rig.Ratio(), 1.0);
  EXPECT_TRUE(rig.skips.empty());
}

// A source that hands over seconds of sound at once, then nothing: each burst
// plays out whole, as long as the backlog falls at the playing rate.
TEST(DelayPolicyTest, ABurstThatPlaysOutIsNotSkippedButOneThatStandsIs) {
  Rig draining;
  draining.Steady(30);
  for (int burst = 0; burst < 5; ++burst) {
    draining.Write(20 * kBlock);  // two windows' worth
    draining.Drain(25);
  }
  EXPECT_TRUE(draining.skips.empty());
  EXPECT_EQ(draining.Ratio(), 1.0) << "nothing to steer by while bursts play out";

  Rig standing;
  standing.Steady(30);
  standing.Write(20 * kBlock);
  standing.Steady(30);
  EXPECT_EQ(standing.skips, std::vector<std::size_t>{20 * kBlock});
}

// The writer's clock against the renderer's: the policy plays faster when
// more comes than plays, slower when less, and not at all otherwise; within
// its bound.
TEST(DelayPolicyTest, TheRateFollowsAWriterWhoseClockRunsApart) {
  struct Case {
    const char* what;
    int extraEvery;  // a byte more (or less) every this many blocks; 0: none
    int sign;
  };
  const Case cases[] = {{"same clock", 0, 0}, {"writer fast", 25, +1}, {"writer slow", 25, -1}};
  for (const Case& tested : cases) {
    Rig rig;
    rig.Steady(30, 200);
    // More than plays piles up in the queue; less drains what the sound side holds.
    std::size_t held = 200;
    for (int i = 1; i <= 3000; ++i) {
      std::size_t bytes = kBlock;
      if (tested.extraEvery > 0 && i % tested.extraEvery == 0) {
        bytes = tested.sign > 0 ? kBlock + 2 : kBlock;
        held -= tested.sign < 0 && held > 0 ? 2 : 0;
      }
      rig.Write(bytes);
      rig.Render(held);
    }
    const double correction = rig.Ratio() - 1.0;
    if (tested.sign == 0) {
      EXPECT_EQ(correction, 0.0) << tested.what;
    } else {
      EXPECT_GT(correction * tested.sign, 0.0) << tested.what;
      EXPECT_LE(std::abs(correction), RateControl::kMostCorrection) << tested.what;
    }
  }
}

// A skip that cut into what the stream held (it runs dry soon after) does not
// cut so deep again: the level rises by the cut. Running dry long after a skip,
// or beside a block later than the cushion before the cut would have covered,
// is a stall of its own, and what the stream holds of it goes.
TEST(DelayPolicyTest, ACutThatRunsTheStreamDryIsNotTakenAgain) {
  constexpr std::size_t kStall = kJump + 100;
  constexpr std::size_t kCut = 120;  // the stream's level grows by it after a stall
  // A block came late beside the dry: past what the cushion before the cut
  // covered, before the dry or after it; or within it. Or none did, but the
  // stream had run out by the device's account before it told.
  enum class Late { kNone, kBefore, kAfter, kWithinTheCushion, kRanOut };
  struct Case {
    const char* what;
    int cyclesToDry;  // after the skip
    Late late;
    std::vector<std::size_t> skips;
  };
  const Case cases[] = {
      {"dry within a window", 5, Late::kNone, {kStall + kCut, kStall}},
      {"dry a window and a half on", 15, Late::kNone, {kStall + kCut, kStall}},
      {"dry four windows on", 40, Late::kNone, {kStall + kCut, kStall + kCut, kCut}},
      {"dry within a window, a block late before",
       5,
       Late::kBefore,
       {kStall + kCut, kStall + kCut, kCut}},
      {"dry within a window, a block late after",
       5,
       Late::kAfter,
       {kStall + kCut, kStall + kCut, kCut}},
      {"dry within a window, a block late within the cushion",
       5,
       Late::kWithinTheCushion,
       {kStall + kCut, kStall}},
      {"dry within a window, run out by the account",
       5,
       Late::kRanOut,
       {kStall + kCut, kStall + kCut, kCut}}};
  for (const Case& tested : cases) {
    Rig rig;
    rig.Steady(30, 200);
    for (int stall = 0; stall < 2; ++stall) {
      rig.Write(kStall);
      const std::size_t skipsBefore = rig.skips.size();
      for (int i = 0; i < 60 && rig.skips.size() == skipsBefore; ++i) {
        rig.Steady(1, 200 + kCut);
      }
      rig.Steady(tested.cyclesToDry, 200 + kCut);
      if (tested.late == Late::kBefore) {
        rig.Late(200 + kCut + 50);
      }
      if (tested.late == Late::kWithinTheCushion) {
        rig.Late(200 + kCut - 50);
      }
      rig.RanDry(tested.late == Late::kRanOut ? kThreshold + 2 : 0);
      if (tested.late == Late::kAfter) {
        rig.Late(200 + kCut + 50);
      }
    }
    rig.Steady(60, 200 + kCut);
    EXPECT_EQ(rig.skips, tested.skips) << tested.what;
  }
}

// Where late blocks are told, a stream that runs dry with none beside it fell
// short of a cushion it needs: what it holds above the level after is kept,
// and becomes the level. Beside a late block (or where none are told), or
// told after it had run out by the device's account, it is a stall's
// lateness, and goes.
TEST(DelayPolicyTest, RunningDryWithNoBlockLateIsTheStreamsOwnShortfall) {
  constexpr std::size_t kRise = 150;
  struct Case {
    const char* what;
    bool told;
    bool lateBefore;
    bool lateAfter;
    std::size_t dry;
    std::vector<std::size_t> skips;
  };
  const Case cases[] = {
      {"late blocks not told", false, false, false, 0, {kRise}},
      {"told, none late", true, false, false, 0, {}},
      {"told, none late, run out within the threshold", true, false, false, kThreshold, {}},
      {"told, none late, run out for longer", true, false, false, kThreshold + 2, {kRise}},
      {"told, a block late before", true, true, false, 0, {kRise}},
      {"told, a block late after", true, false, true, 0, {kRise}}};
  for (const Case& tested : cases) {
    Rig rig;
    if (tested.told) {
      rig.TellLateBlocks();
    }
    rig.Steady(30, 200);
    if (tested.lateBefore) {
      rig.Late(200 + kRise + 50);
    }
    rig.RanDry(tested.dry);
    if (tested.lateAfter) {
      rig.Late(200 + kRise + 50);
    }
    rig.Steady(60, 200 + kRise);
    EXPECT_EQ(rig.skips, tested.skips) << tested.what;
  }
}

// A block late after the stream ran dry: the stream starts again on it that
// much later than the sound it had, so as much goes at once, from what waits
// (the late block first), and nothing stands to skip after. Not before the
// level settled, not for a lateness that found the stream still playing (a
// burst's first block) or one past a window, never more than the block's
// lateness.
TEST(DelayPolicyTest, WhatAStallRanDryGoesAtOnce) {
  struct Case {
    const char* what;
    int settle;  // cycles played before
    std::size_t late;
    std::size_t dry;
    std::vector<std::size_t> skips;
  };
  const Case cases[] = {
      {"run dry 150", 30, 170, 150, {150}},
      {"run dry past the lateness", 30, 120, 150, {120}},
      {"still playing", 30, 170, 0, {}},
      {"run dry within the threshold", 30, 170, kThreshold, {}},
      {"before the level settled", 5, 170, 150, {}},
      {"late past a window: a server that stopped", 30, kWindow + 2, kWindow, {}},
  };
  for (const Case& tested : cases) {
    Rig rig;
    rig.TellLateBlocks();
    rig.Steady(tested.settle, 200);
    rig.Write(kBlock);
    rig.Late(tested.late, tested.dry);
    rig.Render(0);
    rig.RanDry();
    rig.Steady(60, 200);
    EXPECT_EQ(rig.skips, tested.skips) << tested.what;
  }
}

// A stall's cut beyond what waits comes from the blocks recorded during the
// stall, which follow the late one at once; once they have caught up with
// their pace, the sound after them is kept whole.
TEST(DelayPolicyTest, AStallsCutComesOnlyFromTheBlocksCatchingUp) {
  Rig rig;
  rig.TellLateBlocks();
  rig.Steady(30, 200);
  rig.Write(kBlock);
  rig.Late(400, 350);
  EXPECT_EQ(rig.Queued(), 0u);
  rig.Write(kBlock);  // catching up
  EXPECT_EQ(rig.Queued(), 0u);
  rig.CaughtUp();
  rig.Write(kBlock);  // on its pace: 150 of the cut let go
  EXPECT_EQ(rig.Queued(), kBlock);
  EXPECT_EQ(rig.skips, std::vector<std::size_t>{350});

  // Nor does another late block's sound owe it, though that one cuts nothing.
  Rig paused;
  paused.TellLateBlocks();
  paused.Steady(30, 200);
  paused.Write(kBlock);
  paused.Late(400, 350);
  paused.Late(400, 0);
  paused.Write(kBlock);
  EXPECT_EQ(paused.Queued(), kBlock);
}

// A sound side made anew has its level measured afresh. One that went to
// another device keeps it, and what stands above it after the move goes in one
// skip, as a stall's lateness does; a new device that needed it runs short
// soon after, and the level rises by the cut, which is not taken again.
TEST(DelayPolicyTest, ASoundSideMadeAnewIsMeasuredAfreshOneMovedKeepsItsLevel) {
  enum class Change { kMadeAnew, kMoved, kMovedNeedingMore };
  struct Case {
    const char* what;
    Change change;
    std::vector<std::size_t> skips;
  };
  const Case cases[] = {{"made anew", Change::kMadeAnew, {}},
                        {"moved", Change::kMoved, {150}},
                        {"moved, the new device needing more", Change::kMovedNeedingMore, {150}}};
  for (const Case& tested : cases) {
    Rig rig;
    rig.TellLateBlocks();
    rig.Steady(30, 200);
    if (tested.change == Change::kMadeAnew) {
      rig.Restart();
    } else {
      rig.Moved();
    }
    rig.Steady(30, 350);
    if (tested.change == Change::kMovedNeedingMore) {
      rig.RanDry();
    }
    rig.Steady(80, 350);
    EXPECT_EQ(rig.skips, tested.skips) << tested.what;
    // Nothing is left to play away: the rate holds.
    EXPECT_LE(rig.Ratio(), 1.0) << tested.what;
  }
}

TEST(DelayPolicyTest, NothingIsSkippedBeforePlaybackHasRunAWindow) {
  Rig rig;
  rig.Write(5 * kBlock);  // a pile before the first render
  rig.Steady(8);
  EXPECT_TRUE(rig.skips.empty());
  rig.Steady(40);
  EXPECT_EQ(rig.skips, std::vector<std::size_t>{5 * kBlock});
}

}  // namespace
