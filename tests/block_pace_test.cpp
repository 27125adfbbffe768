// Late blocks told from a writer's jitter: arrivals made here, from a writer
// whose clock runs apart from the reader's, with jitter, and with stalls of
// known length at known blocks; hit and false-alarm rates per condition.
#include "wave/block_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

namespace {

constexpr double kBlock = 512.0 / 11025;  // seconds of sound a block carries
constexpr double kLate = 0.015;

struct Counts {
  int hits = 0;
  int stalls = 0;
  int falseAlarms = 0;
  int blocks = 0;
};

// `blocks` blocks recorded on a clock `ppm` apart from the reader's, each
// handed over up to `jitter` seconds after it was recorded; every 100th block
// also waits `stall` seconds (its writer stopped), and those recorded
// meanwhile come with it.
Counts Arrivals(double ppm, double jitter, double stall, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(0.0, jitter);
  BlockPace pace(kLate);
  Counts counts;
  double stalledUntil = 0;
  std::set<int> stalled;
  for (int block = 0; block < 3000; ++block) {
    const double recorded = (block + 1) * kBlock * (1.0 - ppm * 1e-6);
    double arrival = recorded + noise(random);
    if (block > 0 && block % 100 == 0 && stall > 0) {
      stalledUntil = arrival + stall;
      stalled.insert(block);
    }
    arrival = std::max(arrival, stalledUntil);
    const bool late = pace.Arrived(arrival, kBlock) > 0;
    ++counts.blocks;
    if (stalled.count(block) != 0) {
      ++counts.stalls;
      counts.hits += late ? 1 : 0;
    } else {
      counts.falseAlarms += late ? 1 : 0;
    }
  }
  return counts;
}

// After a stall the blocks recorded meanwhile come together with the late
// one, ahead of the pace it starts again from; the first block that comes at
// its time is on the pace again.
TEST(BlockPaceTest, TheBlocksBehindALateOneComeAheadUntilCaughtUp) {
  BlockPace pace(kLate);
  double at = 0;
  for (int block = 0; block < 40; ++block) {
    at += kBlock;
    pace.Arrived(at, kBlock);
    EXPECT_FALSE(pace.Ahead()) << block;
  }
  // Stalled for three blocks' time: the one due then comes late, the two
  // recorded meanwhile right behind it, then the next at its time.
  at += 3 * kBlock;
  EXPECT_GT(pace.Arrived(at, kBlock), 0.0);
  EXPECT_FALSE(pace.Ahead());
  pace.Arrived(at + 0.001, kBlock);
  EXPECT_TRUE(pace.Ahead());
  pace.Arrived(at + 0.002, kBlock);
  EXPECT_TRUE(pace.Ahead());
  pace.Arrived(at + kBlock, kBlock);
  EXPECT_FALSE(pace.Ahead());
}

TEST(BlockPaceTest, TellsStallsFromJitterWhileClocksRunApart) {
  struct Case {
    double jitter;
    double stall;
    double leastHitRate;
  };
  // A stall within the late bound is the writer's jitter, as far as anyone
  // can tell; one well past it is told each time. A sound server that hands
  // over sound in lumps makes the jitter tens of milliseconds: only a stall
  // past that is told.
  const Case cases[] = {
      {0.0, 0.0, 0.0},     {0.0, 0.005, 0.0},   {0.0, 0.030, 1.0},    {0.0, 0.300, 1.0},
      {0.007, 0.0, 0.0},   {0.007, 0.005, 0.0}, {0.007, 0.030, 0.95}, {0.007, 0.070, 1.0},
      {0.007, 0.300, 1.0}, {0.040, 0.0, 0.0},   {0.040, 0.030, 0.0},  {0.040, 0.070, 0.95},
      {0.040, 0.300, 1.0},
  };
  for (const double ppm : {-300.0, 0.0, 300.0}) {
    for (const Case& tested : cases) {
      const Counts counts = Arrivals(ppm, tested.jitter, tested.stall, 7);
      const double hitRate =
          counts.stalls > 0 ? static_cast<double>(counts.hits) / counts.stalls : 1.0;
      std::printf(
          "[ pace     ] %+4.0f ppm, jitter %2.0f ms, stall %3.0f ms: %d/%d told, %d of %d "
          "others taken for late\n",
          ppm, tested.jitter * 1000, tested.stall * 1000, counts.hits, counts.stalls,
          counts.falseAlarms, counts.blocks - counts.stalls);
      EXPECT_GE(hitRate, tested.leastHitRate)
          << ppm << " ppm, jitter " << tested.jitter << ", stall " << tested.stall;
      EXPECT_EQ(counts.falseAlarms, 0)
          << ppm << " ppm, jitter " << tested.jitter << ", stall " << tested.stall;
    }
  }
}

// Sound lost with a stall (the blocks after it keep its lateness) is told
// once, not at every block after.
TEST(BlockPaceTest, AStallWhoseLatenessStaysIsToldOnce) {
  BlockPace pace(kLate);
  int late = 0;
  for (int block = 0; block < 200; ++block) {
    const double lost = block >= 50 ? 0.2 : 0.0;
    late += pace.Arrived(block * kBlock + lost, kBlock) > 0 ? 1 : 0;
  }
  EXPECT_EQ(late, 1);
}

}  // namespace

// A sound server whose lumps change after the start (a stream moved to a
// source of another kind) makes a block come tens of milliseconds late twice
// a second: its own beat, told once at most, while a stall past it still is.
TEST(BlockPaceTest, ALatenessThatComesBackAtABeatIsTheSourcesOwn) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> noise(0.0, 0.003);
  BlockPace pace(kLate);
  int beats = 0;
  bool stallTold = false;
  constexpr int kStalled = 2500;
  for (int block = 0; block < 3000; ++block) {
    double arrival = (block + 1) * kBlock + noise(random);
    if (block >= 200 && block % 11 == 0) {
      arrival += 0.039;
    }
    if (block == kStalled) {
      arrival += 0.150;
    }
    const bool late = pace.Arrived(arrival, kBlock) > 0;
    if (block == kStalled) {
      stallTold = late;
    } else {
      beats += late ? 1 : 0;
    }
  }
  std::printf("[ pace     ] a 39 ms beat twice a second: %d of %d told; a 150 ms stall in it: %s\n",
              beats, (3000 - 200) / 11, stallTold ? "told" : "not told");
  EXPECT_LE(beats, 1);
  EXPECT_TRUE(stallTold);
}

// Sound lost soon after a lump (a stream moved to another source) leaves every
// block after it as late: a stall, told, not jitter that hides the stalls to
// come.
TEST(BlockPaceTest, ALatenessThatStaysSoonAfterALumpIsStillAStall) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(0.0, 0.003);
  BlockPace pace(kLate);
  constexpr int kLump = 100;
  constexpr int kLost = 120;
  constexpr int kStalled = 400;
  bool lostTold = false;
  bool stallTold = false;
  int others = 0;
  for (int block = 0; block < 1000; ++block) {
    double arrival = (block + 1) * kBlock + noise(random);
    arrival += block == kLump ? 0.045 : 0.0;
    arrival += block >= kLost ? 0.220 : 0.0;
    arrival += block == kStalled ? 0.080 : 0.0;
    const bool late = pace.Arrived(arrival, kBlock) > 0;
    lostTold = lostTold || (block == kLost && late);
    stallTold = stallTold || (block == kStalled && late);
    others += late && block != kLump && block != kLost && block != kStalled ? 1 : 0;
  }
  EXPECT_TRUE(lostTold);
  EXPECT_TRUE(stallTold);
  EXPECT_EQ(others, 0);
}
