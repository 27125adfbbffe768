// The lock-free ring between the sound driver's thread and the device logic.
#include "wave/sample_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// One thread writes the numbers 0 to 199999 while this one reads them back, so a lost, repeated or
// reordered sample breaks the count.
TEST(SampleRingTest, KeepsOrderAcrossThreadsInUnevenChunks) {
  SampleRing<std::int32_t> ring(100);  // rounds up to 128
  EXPECT_EQ(ring.Capacity(), 128u);
  constexpr std::int32_t kCount = 200000;
  std::thread producer([&] {
    // Chunks of 37 and 53 don't divide 128, so transfers keep meeting the ring's end at different
    // offsets.
    std::vector<std::int32_t> chunk(37);
    std::int32_t next = 0;
    while (next < kCount) {
      const std::size_t n = std::min(chunk.size(), static_cast<std::size_t>(kCount - next));
      for (std::size_t i = 0; i < n; ++i) {
        chunk[i] = next + static_cast<std::int32_t>(i);
      }
      // A nearly full ring takes only part of a chunk; counting just what it took makes the next
      // round offer the rest again.
      next += static_cast<std::int32_t>(ring.Write(chunk.data(), n));
    }
  });
  std::vector<std::int32_t> chunk(53);
  std::int32_t expected = 0;
  bool inOrder = true;
  while (expected < kCount && inOrder) {
    const std::size_t n = ring.Read(chunk.data(), chunk.size());
    for (std::size_t i = 0; i < n; ++i) {
      // After a mismatch && skips the increment, leaving expected one past the first wrong sample.
      inOrder = inOrder && chunk[i] == expected++;
    }
  }
  producer.join();
  EXPECT_TRUE(inOrder) << "first wrong sample at " << expected - 1;
  EXPECT_EQ(ring.ReadAvailable(), 0u);
}

TEST(SampleRingTest, TakesOnlyWhatFits) {
  SampleRing<float> ring(8);
  const std::vector<float> data(12, 1.0f);
  EXPECT_EQ(ring.Write(data.data(), data.size()), 8u);
  EXPECT_EQ(ring.WriteAvailable(), 0u);
  std::vector<float> out(12);
  EXPECT_EQ(ring.Read(out.data(), 5), 5u);
  // Three samples are still unread, so 5 of the 12 fit.
  EXPECT_EQ(ring.Write(data.data(), data.size()), 5u);
  EXPECT_EQ(ring.Read(out.data(), out.size()), 8u);
  EXPECT_EQ(ring.Read(out.data(), out.size()), 0u);
}

}  // namespace
