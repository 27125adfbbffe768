// The output's delay policy on its own: levels in, skips out.
#include "wave/delay_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kBlock = 100;  // bytes a block brings and a render takes
constexpr std::size_t kWindow = 1000;
constexpr std::size_t kThreshold = 20;

// A queue fed a block at a time and rendered a block at a time, as a device
// feeds its policy; returns the skips the policy asked for.
class Rig {
 public:
  void Write(std::size_t bytes) {
    policy_.Note(queued_);
    queued_ += bytes;
  }
  void Render(std::size_t held) {
    policy_.SetHeld(held);
    policy_.Note(queued_);
    if (const std::size_t excess = policy_.Review(queued_); excess > 0) {
      skips.push_back(excess);
      queued_ -= excess;
    }
    const std::size_t taken = std::min(queued_, kBlock);
    queued_ -= taken;
    policy_.Taken(taken, queued_);
  }
  void Steady(int cycles, std::size_t held = 0) {
    for (int i = 0; i < cycles; ++i) {
      Write(kBlock);
      Render(held);
    }
  }

  std::vector<std::size_t> skips;

 private:
  DelayPolicy policy_{kWindow, kThreshold, 2};
  std::size_t queued_ = 0;
};

TEST(DelayPolicyTest, WhatStoodInTheQueueAWholeWindowIsSkippedOnce) {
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
      // Sound the stream holds beyond its settled level never stood in the
      // queue: the policy cannot take it back.
      {"the stream's own level grows", 200, 0, 500, {}},
      {"a burst while the stream's level grows", 200, 300, 500, {300}},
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

TEST(DelayPolicyTest, NothingIsSkippedBeforePlaybackHasRunAWindow) {
  Rig rig;
  rig.Write(5 * kBlock);  // a pile before the first render
  rig.Steady(8);
  EXPECT_TRUE(rig.skips.empty());
  rig.Steady(20);
  EXPECT_EQ(rig.skips, std::vector<std::size_t>{5 * kBlock});
}

}  // namespace
