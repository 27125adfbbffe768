#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "classlib/hidden_window.h"
#include "support/event_loop.h"
#include "support/scoped_wave_driver.h"
#include "wave/drivers/simulated_wave_driver.h"
#include "wave/wave_api.h"
#include "wave/wave_counters.h"

namespace {

const WAVEFORMATEX kProgramFormat = PcmFormat(11025, 16, 1);
constexpr DWORD kBlockBytes = 1024;  // 512 frames
constexpr std::int64_t kBlockFrames = 512;

LPARAM Address(const WAVEHDR& header) {
  return static_cast<LPARAM>(reinterpret_cast<std::uintptr_t>(&header));
}

// A buffer with its header, as a component keeps them.
struct Buffer {
  explicit Buffer(DWORD bytes = kBlockBytes) : data(bytes, '\x55') {
    header.lpData = data.data();
    header.dwBufferLength = bytes;
  }
  std::vector<char> data;
  WAVEHDR header;

  std::int16_t Sample(std::size_t index) const {
    std::int16_t sample = 0;
    std::memcpy(&sample, data.data() + 2 * index, 2);
    return sample;
  }
};

// The simulated device behind the operations, and a window that notes the
// notifications it receives.
class WaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The signal is the frame number itself, so every sample tells when it was recorded.
    driver->SetInputSignal([](std::int64_t frame) { return static_cast<std::int16_t>(frame); });
    window = AllocateHWnd(TWndMethod(this, &WaveTest::WndProc));
  }
  void TearDown() override { DeallocateHWnd(window); }

  void WndProc(TMessage& message) { received.push_back(message); }

  // Handles what has been posted so far.
  void Deliver() { DeliverPostedMessages(); }

  std::vector<TMessage> Received(UINT msg) const {
    std::vector<TMessage> matching;
    for (const TMessage& message : received) {
      if (message.Msg == msg) {
        matching.push_back(message);
      }
    }
    return matching;
  }

  HWAVEIN OpenIn(UINT device = WAVE_MAPPER) {
    HWAVEIN handle = 0;
    EXPECT_EQ(waveInOpen(&handle, device, &kProgramFormat, window, 0, CALLBACK_WINDOW), 0u);
    return handle;
  }
  HWAVEOUT OpenOut(UINT device = WAVE_MAPPER) {
    HWAVEOUT handle = 0;
    EXPECT_EQ(waveOutOpen(&handle, device, &kProgramFormat, window, 0, CALLBACK_WINDOW), 0u);
    return handle;
  }
  void Queue(HWAVEIN handle, Buffer& buffer) {
    ASSERT_EQ(waveInPrepareHeader(handle, &buffer.header, 32), 0u);
    ASSERT_EQ(waveInAddBuffer(handle, &buffer.header, 32), 0u);
  }
  void Play(HWAVEOUT handle, Buffer& buffer) {
    ASSERT_EQ(waveOutPrepareHeader(handle, &buffer.header, 32), 0u);
    ASSERT_EQ(waveOutWrite(handle, &buffer.header, 32), 0u);
  }

  std::shared_ptr<SimulatedWaveDriver> driver = std::make_shared<SimulatedWaveDriver>(2, 2);
  ScopedWaveDriver driverInUse{driver};
  HWND window = 0;
  std::vector<TMessage> received;
};

TEST_F(WaveTest, InputFillsBuffersInTheOrderQueuedAndHoldsWhatFindsNone) {
  const HWAVEIN in = OpenIn();
  std::array<Buffer, 3> buffers;
  for (Buffer& buffer : buffers) {
    Queue(in, buffer);
  }
  driver->Advance(100);  // not started: dropped
  ASSERT_EQ(waveInStart(in), 0u);
  driver->Advance(4 * kBlockFrames);  // one block more than queued: held
  Deliver();

  ASSERT_EQ(Received(MM_WIM_OPEN).size(), 1u);
  EXPECT_EQ(received.front().Msg, MM_WIM_OPEN);
  const std::vector<TMessage> data = Received(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(data[i].WParam, in);
    EXPECT_EQ(data[i].LParam, Address(buffers[i].header));
    EXPECT_EQ(buffers[i].header.dwBytesRecorded, kBlockBytes);
    EXPECT_TRUE(buffers[i].header.dwFlags & WHDR_DONE);
    EXPECT_EQ(buffers[i].Sample(0), 100 + static_cast<std::int64_t>(i) * kBlockFrames);
    EXPECT_EQ(buffers[i].Sample(511), 100 + static_cast<std::int64_t>(i) * kBlockFrames + 511);
  }

  // Queued again, a buffer takes the held block at once: nothing was lost.
  Queue(in, buffers[0]);
  EXPECT_TRUE(buffers[0].header.dwFlags & WHDR_DONE);
  EXPECT_EQ(buffers[0].Sample(0), static_cast<std::int16_t>(100 + 3 * kBlockFrames));

  ASSERT_EQ(waveInReset(in), 0u);
  EXPECT_EQ(waveInClose(in), 0u);
}

TEST_F(WaveTest, InputHeldForWantOfBuffersIsBoundedCountedAndDroppedByAStop) {
  const HWAVEIN in = OpenIn();
  ASSERT_EQ(waveInStart(in), 0u);
  const std::uint64_t droppedBefore = TheWaveCounters().inputFramesDropped;
  driver->Advance(3 * 11025);                  // three seconds with no buffer queued
  constexpr std::int64_t kHeldFrames = 27562;  // two and a half seconds, in whole frames
  EXPECT_EQ(TheWaveCounters().inputFramesDropped - droppedBefore, 3 * 11025u - kHeldFrames);

  // The oldest sound held fills the buffers queued next, in order; then
  // recording goes on with what comes now.
  constexpr std::size_t kFull = kHeldFrames / kBlockFrames;
  std::vector<Buffer> buffers(kFull + 1);
  for (Buffer& buffer : buffers) {
    Queue(in, buffer);
  }
  for (std::size_t i = 0; i < kFull; ++i) {
    EXPECT_EQ(buffers[i].header.dwBytesRecorded, kBlockBytes);
    EXPECT_EQ(buffers[i].Sample(0), static_cast<std::int16_t>(i * kBlockFrames));
  }
  constexpr std::int64_t kRest = kHeldFrames - kFull * kBlockFrames;
  Buffer& last = buffers[kFull];
  EXPECT_EQ(last.header.dwBytesRecorded, 2 * kRest);
  driver->Advance(kBlockFrames);
  EXPECT_EQ(last.Sample(kRest - 1), static_cast<std::int16_t>(kHeldFrames - 1));
  EXPECT_EQ(last.Sample(kRest), static_cast<std::int16_t>(3 * 11025));
  Deliver();
  EXPECT_EQ(Received(MM_WIM_DATA).size(), kFull + 1);

  // Held sound is stale after a stop: a new start records afresh.
  ASSERT_EQ(waveInStop(in), 0u);
  ASSERT_EQ(waveInStart(in), 0u);
  Queue(in, buffers[0]);
  EXPECT_EQ(buffers[0].header.dwBytesRecorded, 0u);
  driver->Advance(kBlockFrames);
  EXPECT_EQ(buffers[0].Sample(0), static_cast<std::int16_t>(3 * 11025 + kBlockFrames));
  EXPECT_EQ(TheWaveCounters().inputFramesDropped - droppedBefore, 3 * 11025u - kHeldFrames);

  ASSERT_EQ(waveInReset(in), 0u);
  EXPECT_EQ(waveInClose(in), 0u);
}

TEST_F(WaveTest, StopGivesBackThePartBufferAndResetGivesBackTheRestAtOnce) {
  const HWAVEIN in = OpenIn();
  std::array<Buffer, 3> buffers;
  for (Buffer& buffer : buffers) {
    Queue(in, buffer);
  }
  waveInStart(in);
  driver->Advance(kBlockFrames + 200);
  ASSERT_EQ(waveInStop(in), 0u);
  EXPECT_EQ(buffers[1].header.dwBytesRecorded, 400u);
  EXPECT_TRUE(buffers[1].header.dwFlags & WHDR_DONE);
  EXPECT_FALSE(buffers[2].header.dwFlags & WHDR_DONE);
  EXPECT_EQ(waveInClose(in), WAVERR_STILLPLAYING);  // a buffer is still queued

  ASSERT_EQ(waveInReset(in), 0u);
  // Before the reset returned, every buffer was given back: the device can no longer touch them.
  EXPECT_EQ(buffers[2].header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(buffers[2].header.dwBytesRecorded, 0u);
  waveInStart(in);
  driver->Advance(3 * kBlockFrames);
  EXPECT_EQ(buffers[2].data, std::vector<char>(kBlockBytes, '\x55'));

  for (Buffer& buffer : buffers) {
    EXPECT_EQ(waveInUnprepareHeader(in, &buffer.header, 32), 0u);
    EXPECT_FALSE(buffer.header.dwFlags & WHDR_PREPARED);
  }
  ASSERT_EQ(waveInClose(in), 0u);
  Deliver();
  EXPECT_EQ(Received(MM_WIM_DATA).size(), 3u);
  EXPECT_EQ(received.back().Msg, MM_WIM_CLOSE);
  EXPECT_EQ(received.back().WParam, in);
}

TEST_F(WaveTest, OutputPlaysBlocksInOrderWithoutGapsAndStartsAtOnceWhenIdle) {
  driver->Advance(1000);
  const HWAVEOUT out = OpenOut();
  std::array<Buffer, 4> blocks;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::memset(blocks[i].data.data(), static_cast<int>('a' + i), kBlockBytes);
  }
  Play(out, blocks[0]);
  Play(out, blocks[1]);
  driver->Advance(kBlockFrames + 100);
  Play(out, blocks[2]);  // while block 1 plays: follows it without a gap
  driver->Advance(3 * kBlockFrames);
  Play(out, blocks[3]);  // to an idle device: starts at once
  driver->Advance(kBlockFrames);
  Deliver();

  const SimulatedWaveDriver::Playback& played = driver->Played(out);
  EXPECT_EQ(played.openedAt, 1000);
  std::string expected = std::string(3 * kBlockBytes, 'a');
  for (std::size_t i = 0; i < 3; ++i) {
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(i * kBlockBytes), kBlockBytes,
                static_cast<char>('a' + i));
  }
  // 612 + 1536 frames passed while three blocks played: silence for the rest.
  expected += std::string(2 * (612 + 1536) - 3 * kBlockBytes, '\0');
  expected += std::string(kBlockBytes, 'd');
  ASSERT_EQ(played.bytes.size(), expected.size());
  EXPECT_EQ(std::string(played.bytes.begin(), played.bytes.end()), expected);

  const std::vector<TMessage> done = Received(MM_WOM_DONE);
  ASSERT_EQ(done.size(), 4u);
  for (std::size_t i = 0; i < done.size(); ++i) {
    EXPECT_EQ(done[i].LParam, Address(blocks[i].header));
    EXPECT_EQ(done[i].WParam, out);
  }
  EXPECT_EQ(waveOutClose(out), 0u);
}

// A sound side that asks for sound in pieces gets what it asks for, except a
// lone block once the level has settled, when it asks for some: that goes
// whole, so it is given back in the pass that wrote it. A pile, and a burst's
// blocks written one at a time while the sound side asks for none, stay where
// the delay policy may skip them.
TEST(HandOverTest, ALoneBlockGoesWholeOnceSettledAndAPileWaits) {
  const struct {
    const char* what;
    std::size_t asked;
    std::size_t waiting;
    bool settled;
    std::size_t taken;
  } cases[] = {
      {"a lone block, asked for part", 686, 1024, true, 1024},
      {"a burst's next block: nothing asked for", 0, 1024, true, 0},
      {"a lone block before the level settled", 686, 1024, false, 686},
      {"a pile", 686, 2048, true, 686},
      {"a pile, nothing asked for", 0, 1025, true, 0},
      {"asked for more than waits", 1016, 500, true, 1016},
      {"nothing either way", 0, 0, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HandOverBytes(c.asked, c.waiting, kBlockBytes, c.settled), c.taken) << c.what;
  }
}

// A block written to a real-time sound side's output with nothing else queued
// goes back as it is written, and a copy of it plays: the writer is not woken
// again for it. One copy waits at most, so a writer that writes again as its
// blocks come back still meets a queue.
TEST(KeepsACopyTest, OnlyALoneBlockForARealTimeSoundSide) {
  const struct {
    const char* what;
    bool realTime;
    bool alone;
    std::size_t bytes;
    bool kept;
  } cases[] = {
      {"a lone block", true, true, kBlockBytes, true},
      {"a lone block, shorter", true, true, 100, true},
      {"behind another", true, false, kBlockBytes, false},
      {"longer than a block", true, true, kBlockBytes + 2, false},
      {"a simulated sound side", false, true, kBlockBytes, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeepsACopy(c.realTime, c.alone, c.bytes, kBlockBytes), c.kept) << c.what;
  }
}

class RealTimeSide final : public WaveStream {
 public:
  explicit RealTimeSide(int& told) : told_(told) {}
  bool RealTime() const override { return true; }
  void BlockWritten() override { ++told_; }

 private:
  int& told_;
};

TEST_F(WaveTest, ALoneBlockComesBackAsWrittenAndItsCopyPlaysInItsPlace) {
  constexpr UINT kHandle = 7;
  WaveOutDevice device(kHandle, window, kProgramFormat);
  int told = 0;
  device.AttachStream(std::make_unique<RealTimeSide>(told));
  std::array<Buffer, 3> blocks;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::memset(blocks[i].data.data(), static_cast<int>('a' + i), kBlockBytes);
    ASSERT_EQ(device.Prepare(&blocks[i].header), 0u);
  }
  const auto done = [&] {
    Deliver();
    std::vector<LPARAM> blocksDone;
    for (const TMessage& message : Received(MM_WOM_DONE)) {
      EXPECT_EQ(message.WParam, kHandle);
      blocksDone.push_back(message.LParam);
    }
    return blocksDone;
  };

  ASSERT_EQ(device.Write(&blocks[0].header), 0u);
  EXPECT_EQ(done(), std::vector<LPARAM>{Address(blocks[0].header)}) << "the lone block";
  EXPECT_EQ(blocks[0].header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  blocks[0].data.assign(kBlockBytes, 'x');  // the writer's again: the copy plays
  ASSERT_EQ(device.Write(&blocks[1].header), 0u);
  EXPECT_EQ(done().size(), 1u) << "a block behind the copy waits to be played";

  std::vector<char> played(3 * kBlockBytes);
  EXPECT_EQ(device.Render(played.data(), played.size()), 2 * kBlockBytes);
  std::string expected = std::string(kBlockBytes, 'a') + std::string(kBlockBytes, 'b');
  EXPECT_EQ(std::string(played.data(), 2 * kBlockBytes), expected);
  EXPECT_EQ(done(), (std::vector<LPARAM>{Address(blocks[0].header), Address(blocks[1].header)}));

  // A copy dropped unplayed goes without a word: only the writer's blocks come back.
  ASSERT_EQ(device.Write(&blocks[2].header), 0u);
  ASSERT_EQ(device.Reset(), 0u);
  EXPECT_EQ(done().size(), 3u);
  EXPECT_EQ(device.Render(played.data(), played.size()), 0u);
}

// The sound side is told of a written block only while it asks for more than
// its last render had: else it would wake for nothing, and the block waits
// for its next ask.
TEST_F(WaveTest, TheSoundSideIsToldOfABlockOnlyWhileItAsksForMore) {
  WaveOutDevice device(7, window, kProgramFormat);
  int told = 0;
  device.AttachStream(std::make_unique<RealTimeSide>(told));
  std::array<Buffer, 4> blocks;
  for (Buffer& block : blocks) {
    ASSERT_EQ(device.Prepare(&block.header), 0u);
  }
  std::vector<char> out(kBlockBytes);

  ASSERT_EQ(device.Write(&blocks[0].header), 0u);
  EXPECT_EQ(told, 1) << "before any render";
  ASSERT_EQ(device.Write(&blocks[1].header), 0u);
  EXPECT_EQ(told, 2) << "still before any render";
  EXPECT_EQ(device.Render(out.data(), out.size()), out.size());
  ASSERT_EQ(device.Write(&blocks[2].header), 0u);
  EXPECT_EQ(told, 2) << "after a render that had all it was asked for";
  EXPECT_EQ(device.Render(out.data(), out.size()), out.size());
  EXPECT_EQ(device.Render(out.data(), out.size()), out.size());
  EXPECT_EQ(device.Render(out.data(), out.size()), 0u);
  ASSERT_EQ(device.Write(&blocks[3].header), 0u);
  EXPECT_EQ(told, 3) << "after a render that ran short";
  EXPECT_EQ(device.Render(out.data(), out.size()), out.size());
  device.SoundSideChanged();
  ASSERT_EQ(device.Reset(), 0u);
  ASSERT_EQ(device.Write(&blocks[0].header), 0u);
  EXPECT_EQ(told, 4) << "a new sound side";
  ASSERT_EQ(device.Reset(), 0u);
}

// How long a stall of the program ran a sound side dry: what waited at the
// last render that took sound, played away at the format's rate; never before
// a render, nor while something is left, nor when the sound side told of
// running dry well before (it ran on and found nothing: a source that paused).
TEST(DryBytesTest, WhatWaitedPlaysAwayAtTheFormatsRate) {
  const WAVEFORMATEX mono = PcmFormat(11025, 16, 1);
  const WAVEFORMATEX stereo = PcmFormat(11025, 16, 2);
  constexpr double kPrompt = 0.015;
  const struct {
    const char* what;
    const WAVEFORMATEX& format;
    double at;
    std::size_t waited;
    double now;
    double toldAt;
    std::size_t dry;
  } cases[] = {
      {"no render yet", mono, -1, 0, 5, -1, 0},
      {"still playing", mono, 10, 1354, 10.05, -1, 0},
      {"just run out", mono, 10, 1102, 10.05, -1, 0},
      {"an 80 ms stall after a block", mono, 10, 1354, 10.1, -1, 2204 - 1354},
      {"told of it as the stall ended", mono, 10, 1354, 10.1, 10.095, 2204 - 1354},
      {"told of it while the source paused", mono, 10, 1354, 10.1, 10.06, 0},
      {"told of it before the last render", mono, 10, 1354, 10.1, 9.5, 2204 - 1354},
      {"four frames a frame's worth", stereo, 10, 0, 10.001, -1, 44},
      {"a clock read before the render", mono, 10, 0, 9.9, -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DryBytes(c.now, c.format, c.at, c.waited, c.toldAt, kPrompt), c.dry) << c.what;
  }
}

// What the sound side holds as a block arrives: what waited at the last render
// (there and in the device) less what played since and what still waits in the
// device, never less than it told at its last render less what played since
// then. A block the sound side did not yet ask for was handed over at the
// level it asks at (678 bytes here); it has held more since.
TEST(HeldNowTest, WhatWaitedAtTheRenderLessWhatPlayedAndWhatStillWaits) {
  const WAVEFORMATEX mono = PcmFormat(11025, 16, 1);
  const WAVEFORMATEX stereo = PcmFormat(11025, 16, 2);
  const struct {
    const char* what;
    const WAVEFORMATEX& format;
    double at;
    std::size_t account;
    std::size_t waiting;
    double toldAt;
    std::size_t told;
    double now;
    std::size_t held;
  } cases[] = {
      {"a block handed over whole, at once", mono, 10, 678 + 1024, 0, 10, 678, 10, 1702},
      {"the next block, 30 ms on", mono, 10, 678 + 1024 + 1024, 1024, 10, 678, 10.03, 1702 - 660},
      {"half a block still waiting after the render", mono, 10, 1702, 512, 10, 678, 10.01,
       678 + 512 - 220},
      {"a sink that played less than the rate: its later word", mono, 10, 1702, 0, 10.09, 678, 10.1,
       678 - 220},
      {"it asked 22 ms before the block and found nothing: its word played down", mono, 10, 190, 0,
       10.0246, 680, 10.0464, 680 - 480},
      {"played out, and told nothing since", mono, 10, 1702, 0, 10, 678, 10.1, 0},
      {"a clock read before the render", mono, 10, 1702, 0, 10, 678, 9.9, 1702},
      {"whole frames", stereo, 10, 4000, 0, 10, 0, 10.001, 4000 - 44},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeldNow(c.now, c.format, c.at, c.account, c.waiting, c.toldAt, c.told), c.held)
        << c.what;
  }
}

// A stall's cut stands for the start after it until the sound side plays
// again: blocks catching up that all went to pay it show nothing playing on.
TEST(PlayingOnTest, OnlyOnTimeUnrunAndPlayedSinceItRanDry) {
  const struct {
    const char* what;
    double late;
    std::size_t dry;
    double accountAt;
    double dryToldAt;
    bool playing;
  } cases[] = {
      {"on time, never dry", 0, 0, 10, -1, true},
      {"on time, played since it ran dry", 0, 0, 10, 9.5, true},
      {"on time, nothing played since it ran dry", 0, 0, 10, 10.2, false},
      {"late", 0.03, 0, 10, -1, false},
      {"run dry by the account", 0, 300, 10, -1, false},
      {"nothing played yet", 0, 0, -1, -1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlayingOn(c.late, c.dry, c.accountAt, c.dryToldAt), c.playing) << c.what;
  }
}

TEST_F(WaveTest, StalledPlaybackKeepsOnlyTwoAndAHalfSecondsOfBlocks) {
  const HWAVEOUT out = OpenOut();
  driver->SetPlaybackStalled(true);
  std::vector<Buffer> blocks(80);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::memset(blocks[i].data.data(), static_cast<int>(i), kBlockBytes);
    Play(out, blocks[i]);
  }
  Deliver();
  // 55125 bytes hold 53 whole blocks: the 27 oldest went back unplayed, oldest first.
  const std::vector<TMessage> done = Received(MM_WOM_DONE);
  ASSERT_EQ(done.size(), 27u);
  for (std::size_t i = 0; i < done.size(); ++i) {
    EXPECT_EQ(done[i].LParam, Address(blocks[i].header));
  }

  driver->SetPlaybackStalled(false);
  driver->Advance(53 * kBlockFrames);
  const std::vector<char>& played = driver->Played(out).bytes;
  ASSERT_EQ(played.size(), 53 * kBlockBytes);
  EXPECT_EQ(played.front(), 27);
  EXPECT_EQ(played.back(), 79);
  ASSERT_EQ(waveOutClose(out), 0u);
}

// The program's pace: a block written as each is recorded, the output playing
// as it is written; then playback stalls for a second and runs again.
TEST_F(WaveTest, AStallCostsOneSkipThenTheDelayIsBackAtItsLevel) {
  const HWAVEOUT out = OpenOut();
  const std::uint64_t skipsBefore = TheWaveCounters().outputSkips;
  constexpr int kSteps = 330;  // 15 s
  constexpr int kStallFrom = 100;
  constexpr int kStallSteps = 22;  // 1 s
  std::vector<Buffer> blocks(kSteps);
  int lagAgain = -1;  // the first step after the stall that played the block just written
  for (int i = 0; i < kSteps; ++i) {
    Buffer& block = blocks[static_cast<std::size_t>(i)];
    const std::vector<std::int16_t> samples(kBlockFrames, static_cast<std::int16_t>(i + 1));
    std::memcpy(block.data.data(), samples.data(), kBlockBytes);
    Play(out, block);
    driver->SetPlaybackStalled(i >= kStallFrom && i < kStallFrom + kStallSteps);
    driver->Advance(kBlockFrames);
    std::int16_t last = 0;
    std::memcpy(&last, &*(driver->Played(out).bytes.end() - 2), 2);
    if (i < kStallFrom) {
      ASSERT_EQ(last, i + 1) << "steady flow keeps no delay, step " << i;
    } else if (i >= kStallFrom + kStallSteps && lagAgain < 0 && last == i + 1) {
      lagAgain = i;
    }
  }
  ASSERT_GE(lagAgain, 0) << "the delay stayed";
  EXPECT_LE(lagAgain - (kStallFrom + kStallSteps), 108) << "within 5 s";
  EXPECT_EQ(TheWaveCounters().outputSkips - skipsBefore, 1u);

  // Played, dropped by the cap or skipped: every block came back once, in order.
  ASSERT_EQ(waveOutReset(out), 0u);
  Deliver();
  const std::vector<TMessage> done = Received(MM_WOM_DONE);
  ASSERT_EQ(done.size(), blocks.size());
  for (std::size_t i = 0; i < done.size(); ++i) {
    EXPECT_EQ(done[i].LParam, Address(blocks[i].header)) << i;
  }
  EXPECT_EQ(waveOutClose(out), 0u);
}

TEST_F(WaveTest, ResetGivesEveryBlockBackBeforeReturningAndHandlesAreNeverReused) {
  const HWAVEOUT first = OpenOut();
  // More than a device gives back before it posts any.
  std::array<Buffer, 12> blocks;
  for (Buffer& block : blocks) {
    Play(first, block);
  }
  EXPECT_EQ(waveOutClose(first), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveOutReset(first), 0u);
  for (const Buffer& block : blocks) {
    EXPECT_EQ(block.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  }
  driver->Advance(kBlockFrames);
  EXPECT_EQ(driver->Played(first).bytes, std::vector<char>(kBlockBytes, '\0'));
  ASSERT_EQ(waveOutClose(first), 0u);

  const HWAVEOUT second = OpenOut();
  const HWAVEIN input = OpenIn();
  EXPECT_NE(second, first);
  EXPECT_NE(input, first);
  EXPECT_NE(input, second);
  EXPECT_EQ(waveOutWrite(first, &blocks[0].header, 32), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInStart(second), MMSYSERR_INVALHANDLE);  // an output is not an input
  Deliver();

  // Stale notifications of the first open name its handle, not the second's,
  // and come once for each block, in the order written.
  std::vector<WPARAM> doneHandles;
  std::vector<LPARAM> doneBlocks;
  std::vector<LPARAM> written;
  for (const TMessage& message : Received(MM_WOM_DONE)) {
    doneHandles.push_back(message.WParam);
    doneBlocks.push_back(message.LParam);
  }
  for (const Buffer& block : blocks) {
    written.push_back(Address(block.header));
  }
  EXPECT_EQ(doneHandles, std::vector<WPARAM>(blocks.size(), first));
  EXPECT_EQ(doneBlocks, written);
  EXPECT_EQ(Received(MM_WOM_OPEN).back().WParam, second);
  EXPECT_EQ(waveOutClose(second), 0u);
  EXPECT_EQ(waveInClose(input), 0u);
}

TEST_F(WaveTest, OpenRefusesWhatNoDeviceOffers) {
  HWAVEIN in = 0;
  HWAVEOUT out = 0;
  const WAVEFORMATEX twelveBits = PcmFormat(11025, 12, 1);
  WAVEFORMATEX notPcm = kProgramFormat;
  notPcm.wFormatTag = 3;
  EXPECT_EQ(waveInOpen(&in, 2, &kProgramFormat, window, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&out, 9, &kProgramFormat, window, 0, CALLBACK_WINDOW),
            MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveInOpen(&in, 0, &twelveBits, window, 0, CALLBACK_WINDOW), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&out, 0, &notPcm, window, 0, CALLBACK_WINDOW), WAVERR_BADFORMAT);
  EXPECT_EQ(waveInOpen(&in, 0, &kProgramFormat, window, 0, 0), MMSYSERR_INVALFLAG);
  EXPECT_EQ(in, 0u);
  EXPECT_EQ(out, 0u);

  // Device 1 exists, and an 8-bit stereo device plays unsigned silence.
  const WAVEFORMATEX stereo8 = PcmFormat(22050, 8, 2);
  ASSERT_EQ(waveOutOpen(&out, 1, &stereo8, window, 0, CALLBACK_WINDOW), 0u);
  driver->Advance(4);
  EXPECT_EQ(driver->Played(out).bytes, std::vector<char>(8, '\x80'));
  EXPECT_EQ(waveOutClose(out), 0u);
  Deliver();
  EXPECT_EQ(Received(MM_WIM_OPEN).size(), 0u);
}

TEST_F(WaveTest, HeadersMustBePreparedAndMayNotBeReleasedWhileQueued) {
  const HWAVEOUT out = OpenOut();
  Buffer block;
  EXPECT_EQ(waveOutWrite(out, &block.header, 32), WAVERR_UNPREPARED);
  EXPECT_EQ(waveOutWrite(out, nullptr, 32), MMSYSERR_INVALPARAM);
  Play(out, block);
  EXPECT_EQ(waveOutWrite(out, &block.header, 32), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(out, &block.header, 32), WAVERR_STILLPLAYING);
  // Preparing again changes nothing.
  EXPECT_EQ(waveOutPrepareHeader(out, &block.header, 32), 0u);
  EXPECT_EQ(block.header.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
  driver->Advance(kBlockFrames);
  EXPECT_EQ(waveOutUnprepareHeader(out, &block.header, 32), 0u);
  EXPECT_EQ(waveOutClose(out), 0u);
}

// Each operation, made to fail, returns the failure and leaves things as they were.
TEST_F(WaveTest, InjectedFailuresReturnTheirCodeAndDoNothing) {
  constexpr MMRESULT kFailure = MMSYSERR_NOMEM;
  HWAVEIN in = 0;
  driver->FailCall(WaveCall::waveInOpen, MMSYSERR_NODRIVER);
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &kProgramFormat, window, 0, CALLBACK_WINDOW),
            MMSYSERR_NODRIVER);
  EXPECT_EQ(in, 0u);
  in = OpenIn();

  Buffer first;
  Buffer second;
  driver->FailCall(WaveCall::waveInPrepareHeader, kFailure);
  EXPECT_EQ(waveInPrepareHeader(in, &first.header, 32), kFailure);
  EXPECT_FALSE(first.header.dwFlags & WHDR_PREPARED);
  Queue(in, first);
  ASSERT_EQ(waveInPrepareHeader(in, &second.header, 32), 0u);
  driver->FailCall(WaveCall::waveInAddBuffer, kFailure);
  EXPECT_EQ(waveInAddBuffer(in, &second.header, 32), kFailure);
  EXPECT_FALSE(second.header.dwFlags & WHDR_INQUEUE);

  driver->FailCall(WaveCall::waveInStart, kFailure);
  EXPECT_EQ(waveInStart(in), kFailure);
  driver->Advance(kBlockFrames);
  EXPECT_EQ(first.header.dwBytesRecorded, 0u);  // not recording

  ASSERT_EQ(waveInStart(in), 0u);
  driver->Advance(10);
  driver->FailCall(WaveCall::waveInStop, kFailure);
  EXPECT_EQ(waveInStop(in), kFailure);
  driver->Advance(10);
  EXPECT_EQ(first.header.dwBytesRecorded, 40u);  // still recording

  // A reset keeps its promise whatever it returns.
  driver->FailCall(WaveCall::waveInReset, kFailure);
  EXPECT_EQ(waveInReset(in), kFailure);
  EXPECT_EQ(first.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);

  driver->FailCall(WaveCall::waveInUnprepareHeader, kFailure);
  EXPECT_EQ(waveInUnprepareHeader(in, &first.header, 32), kFailure);
  EXPECT_TRUE(first.header.dwFlags & WHDR_PREPARED);
  driver->FailCall(WaveCall::waveInClose, kFailure);
  EXPECT_EQ(waveInClose(in), kFailure);
  EXPECT_EQ(waveInStart(in), 0u);  // still open
  ASSERT_EQ(waveInClose(in), 0u);

  const HWAVEOUT out = OpenOut();
  Buffer block;
  driver->FailCall(WaveCall::waveOutPrepareHeader, kFailure);
  EXPECT_EQ(waveOutPrepareHeader(out, &block.header, 32), kFailure);
  ASSERT_EQ(waveOutPrepareHeader(out, &block.header, 32), 0u);
  driver->FailCall(WaveCall::waveOutWrite, kFailure);
  EXPECT_EQ(waveOutWrite(out, &block.header, 32), kFailure);
  EXPECT_FALSE(block.header.dwFlags & WHDR_INQUEUE);
  ASSERT_EQ(waveOutWrite(out, &block.header, 32), 0u);
  driver->FailCall(WaveCall::waveOutReset, kFailure);
  EXPECT_EQ(waveOutReset(out), kFailure);
  EXPECT_EQ(block.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  driver->FailCall(WaveCall::waveOutUnprepareHeader, kFailure);
  EXPECT_EQ(waveOutUnprepareHeader(out, &block.header, 32), kFailure);
  driver->FailCall(WaveCall::waveOutClose, kFailure);
  EXPECT_EQ(waveOutClose(out), kFailure);
  driver->FailCall(WaveCall::waveOutOpen, kFailure, 2);  // the second open from now
  EXPECT_EQ(waveOutClose(out), 0u);
  const HWAVEOUT again = OpenOut();
  HWAVEOUT refused = 0;
  EXPECT_EQ(waveOutOpen(&refused, WAVE_MAPPER, &kProgramFormat, window, 0, CALLBACK_WINDOW),
            kFailure);
  EXPECT_EQ(driver->Calls(WaveCall::waveOutOpen), 3);
  EXPECT_EQ(waveOutClose(again), 0u);
}

}  // namespace
