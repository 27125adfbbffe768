/*
 * Drives the wave input and output components against a simulated sound device whose clock moves
 * only when a test advances it. The device posts notifications, which reach the components when a
 * test delivers them, and the components' events end up in one text log. Holding back delivery
 * lets a test close, reopen or delete a component while notifications still wait. Refusals are
 * armed on the device by call and count, to see which buffers and flags remain afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/enh_wave_in.h"
#include "audio/enh_wave_out.h"
#include "support/event_loop.h"
#include "support/exception_recorder.h"
#include "support/scoped_wave_driver.h"
#include "wave/drivers/simulated_wave_driver.h"
#include "wave/wave_api.h"

namespace {

// One block of 16-bit mono sound: 512 frames are 1024 bytes, the buffer size MakeWaveIn sets, so
// each advance fills one input buffer.
constexpr std::int64_t kBlockFrames = 512;

LPARAM Address(const void* header) {
  return static_cast<LPARAM>(reinterpret_cast<std::uintptr_t>(header));
}

// The simulated device behind the wave operations, a form that owns the
// components, and a log of the events they raise.
class WaveComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every sample is its own frame number, so the first sample of a block tells where in the
    // recording it began.
    driver->SetInputSignal([](std::int64_t frame) { return static_cast<std::int16_t>(frame); });
    form = std::make_unique<TComponent>(nullptr);
  }
  void TearDown() override {
    // The components go before the waiting messages are handled, so none of their events can reach
    // an onData whose captured locals ended with the test body.
    form.reset();
    Deliver();
  }

  // The form owns the component, so a test need not delete it, though some do so early.
  TEnhWaveIn* MakeWaveIn() {
    auto* in = new TEnhWaveIn(form.get());
    in->Setsamples(11025);
    in->SetSampleBits(16);
    in->SetMaxBuffers(3);
    in->SetBufferSize(1024);
    in->SetOnOpen(TNotifyEvent(this, &WaveComponentTest::Opened));
    in->SetOnData(TEWDataEvent(this, &WaveComponentTest::Data));
    in->SetOnClose(TNotifyEvent(this, &WaveComponentTest::Closed));
    return in;
  }
  TEnhWaveOut* MakeWaveOut() {
    auto* out = new TEnhWaveOut(form.get());
    out->Setsamples(11025);
    out->SetSampleBits(16);
    out->SetOnOpen(TNotifyEvent(this, &WaveComponentTest::Opened));
    out->SetOnDone(TNotifyEvent(this, &WaveComponentTest::Done));
    out->SetOnClose(TNotifyEvent(this, &WaveComponentTest::Closed));
    return out;
  }

  void Opened(TObject* sender) { Log(sender, "open"); }
  void Done(TObject* sender) { Log(sender, "done"); }
  void Closed(TObject* sender) { Log(sender, "close"); }
  void Data(TObject* sender, char* data, int size) {
    Log(sender, "data");
    // The sample is copied out because the data comes as plain chars, with no promise of
    // alignment. The log is complete before onData runs, so a block whose handler throws or closes
    // the device is still counted.
    std::int16_t first = 0;
    std::memcpy(&first, data, 2);
    firstSamples.push_back(first);
    sizes.push_back(size);
    if (onData) {
      onData();
    }
  }
  void Log(TObject* sender, const std::string& what) {
    senders.push_back(sender);
    events += (events.empty() ? "" : " ") + what;
  }

  // Handles what the devices posted so far.
  static void Deliver() { DeliverPostedMessages(); }
  // Moves the clock on one block at a time, handling notifications as they come.
  void Record(int blocks) {
    // Delivering after every block gives the component the chance to return a buffer before the
    // next one is due. Without that, three buffers would be used up after three blocks.
    for (int i = 0; i < blocks; ++i) {
      driver->Advance(kBlockFrames);
      Deliver();
    }
  }

  // Follows the links kept in dwUser, oldest block first. The pointers are good only until the
  // component frees the blocks, so look into them before their done notifications are handled.
  static std::vector<const WAVEHDR*> PendingList(const TEnhWaveOut& out) {
    std::vector<const WAVEHDR*> list;
    for (const WAVEHDR* h = out.Pending(); h != nullptr;
         h = reinterpret_cast<const WAVEHDR*>(h->dwUser)) {
      list.push_back(h);
    }
    return list;
  }

  // Order matters: the driver must exist before driverInUse takes it, and members are destroyed in
  // reverse, so the form goes before both.
  std::shared_ptr<SimulatedWaveDriver> driver = std::make_shared<SimulatedWaveDriver>();
  ScopedWaveDriver driverInUse{driver};
  std::unique_ptr<TComponent> form;
  std::string events;
  std::vector<TObject*> senders;
  std::vector<std::int16_t> firstSamples;
  std::vector<int> sizes;
  std::function<void()> onData;
};

// ---- input

TEST_F(WaveComponentTest, InputRaisesOpenThenDataInRecordingOrderThenClose) {
  TEnhWaveIn* in = MakeWaveIn();
  EXPECT_EQ(in->DeviceID(), 0);
  int queuedAtOpen = -1;
  // Set again at each data event, so the value checked is that of the last one. It is 3 because
  // the buffer being delivered still counts.
  onData = [&] { queuedAtOpen = in->BufferCount(); };
  ASSERT_TRUE(in->Open());
  EXPECT_TRUE(in->Opened());
  EXPECT_TRUE(in->Started());
  Deliver();
  EXPECT_EQ(in->BufferCount(), 3);
  Record(5);
  in->Close();
  const int handle = in->DeviceID();
  EXPECT_NE(handle, 0);
  Deliver();

  EXPECT_EQ(events, "open data data data data data close");
  // Five blocks from three buffers: the ones starting at 1536 and 2048 can only come from buffers
  // that went back to the device.
  EXPECT_EQ(firstSamples, (std::vector<std::int16_t>{0, 512, 1024, 1536, 2048}));
  EXPECT_EQ(sizes, std::vector<int>(5, 1024));
  EXPECT_EQ(queuedAtOpen, 3);
  for (TObject* sender : senders) {
    EXPECT_EQ(sender, in);
  }
  EXPECT_FALSE(in->Opened());
  EXPECT_FALSE(in->Started());
  EXPECT_EQ(in->BufferCount(), 0);
  EXPECT_EQ(in->DeviceID(), handle);  // the last handle stays

  // Open after Close works again, on a new handle.
  events.clear();
  ASSERT_TRUE(in->Open());
  Deliver();
  Record(1);
  EXPECT_NE(in->DeviceID(), handle);
  EXPECT_EQ(events, "open data");
}

TEST_F(WaveComponentTest, CloseWhenClosedCallsNothing) {
  TEnhWaveIn* in = MakeWaveIn();
  TEnhWaveOut* out = MakeWaveOut();
  in->Close();
  out->Close();
  for (WaveCall call : {WaveCall::waveInStop, WaveCall::waveInReset, WaveCall::waveInClose,
                        WaveCall::waveOutReset, WaveCall::waveOutClose}) {
    EXPECT_EQ(driver->Calls(call), 0);
  }
  in->Open();
  out->Open();
  Deliver();
  in->Close();
  out->Close();
  // The count so far is the baseline: a second Close on either component must not add to it.
  const int closes = driver->Calls(WaveCall::waveInClose) + driver->Calls(WaveCall::waveOutClose);
  in->Close();
  out->Close();
  EXPECT_EQ(driver->Calls(WaveCall::waveInClose) + driver->Calls(WaveCall::waveOutClose), closes);
  // One reset in the whole test, from the only Close that found the input open.
  EXPECT_EQ(driver->Calls(WaveCall::waveInReset), 1);
}

TEST_F(WaveComponentTest, InputSurvivesEachRefusalOfTheDevice) {
  struct Case {
    const char* name;
    WaveCall call;
    // Which call from now on is refused, counting from 1. With three buffers, adds 1 to 3 fill the
    // queue at opening, so add 4 is the first buffer coming back.
    int nth;
    bool opened, started;
    int buffers;
    const char* events;
  };
  // One usable buffer is enough for three data events, since Record lets it return between blocks.
  // A refused prepare ends the filling, so only the first buffer counts there, while a refused
  // give-back leaves all three counted.
  const Case cases[] = {
      {"open refused", WaveCall::waveInOpen, 1, false, false, 0, ""},
      {"start refused", WaveCall::waveInStart, 1, true, false, 3, "open"},
      {"second prepare refused", WaveCall::waveInPrepareHeader, 2, true, true, 1,
       "open data data data"},
      // A buffer prepared but not added stays counted; Close frees it.
      {"second add refused", WaveCall::waveInAddBuffer, 2, true, true, 2, "open data data data"},
      // A buffer refused on its way back leaves the cycle; the others go on.
      {"give-back refused", WaveCall::waveInAddBuffer, 4, true, true, 3, "open data data data"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    events.clear();
    driver->FailCall(test.call, MMSYSERR_NOMEM, test.nth);
    TEnhWaveIn* in = MakeWaveIn();
    in->Open();
    EXPECT_EQ(in->Opened(), test.opened);
    EXPECT_EQ(in->Started(), test.started);
    Deliver();
    Record(3);
    EXPECT_EQ(in->BufferCount(), test.buffers);
    EXPECT_EQ(events, test.events);
    delete in;  // frees every buffer, whatever the device did with them
  }
}

TEST_F(WaveComponentTest, RefusedStopOrCloseKeepTheirFlagsAndALaterCloseTriesAgain) {
  TEnhWaveIn* in = MakeWaveIn();
  in->Open();
  Deliver();
  // Each refusal is used up by the first Close, so the second one gets through.
  driver->FailCall(WaveCall::waveInStop, MMSYSERR_ERROR);
  driver->FailCall(WaveCall::waveInClose, MMSYSERR_ERROR);
  in->Close();
  EXPECT_TRUE(in->Started());
  EXPECT_TRUE(in->Opened());
  EXPECT_EQ(in->BufferCount(), 0);  // reset first, so they could be freed
  in->Close();
  EXPECT_FALSE(in->Started());
  EXPECT_FALSE(in->Opened());
}

TEST_F(WaveComponentTest, AFailingDataHandlerIsReportedAndRecordingGoesOn) {
  ExceptionRecorder recorder;
  TEnhWaveIn* in = MakeWaveIn();
  int calls = 0;
  onData = [&] {
    // Only the first block fails. It was logged before the throw, hence six sizes below and not
    // five.
    if (++calls == 1) {
      throw std::bad_alloc();
    }
  };
  in->Open();
  Deliver();
  Record(6);
  EXPECT_EQ(recorder.messages, std::vector<std::string>{"Out of memory"});
  EXPECT_EQ(sizes.size(), 6u);  // the failed block's buffer went back to the device
  EXPECT_EQ(in->BufferCount(), 3);
}

TEST_F(WaveComponentTest, AHandlerThatClosesKeepsItsBufferOutOfTheCycle) {
  TEnhWaveIn* in = MakeWaveIn();
  // Close runs while the data notification is still being handled, so the component must notice
  // afterwards that this buffer has no device to return to. The two later blocks raise nothing.
  onData = [&] { in->Close(); };
  in->Open();
  Deliver();
  Record(3);
  EXPECT_EQ(events, "open data close");
  EXPECT_FALSE(in->Opened());
}

TEST_F(WaveComponentTest, BufferSettingsOutsideTheirRangesAreHeldToThem) {
  struct Case {
    int maxBuffers;
    TEWIBufferSize bufferSize;
    int buffers;
    DWORD length;
  };
  // Buffer counts are held to 0 to 9 and sizes to at least 16 bytes: 12 buffers become 9, a size
  // of -5 becomes 16, and 100 stays as it is.
  for (const Case& test : {Case{12, 1024, 9, 1024}, Case{255, 100, 9, 100}, Case{0, 1024, 0, 0},
                           Case{1, 0, 1, 16}, Case{2, -5, 2, 16}}) {
    SCOPED_TRACE(test.maxBuffers);
    TEnhWaveIn* in = MakeWaveIn();
    in->SetMaxBuffers(static_cast<TEWIBuffers>(test.maxBuffers));
    in->SetBufferSize(test.bufferSize);
    in->Open();
    Deliver();
    ASSERT_EQ(in->BufferCount(), test.buffers);
    // With no buffers there is no header to look at. The device still opens, and recording on it
    // must do no harm.
    if (test.buffers > 0) {
      EXPECT_EQ(in->Header(test.buffers - 1).dwBufferLength, test.length);
    }
    Record(2);
    delete in;
  }
}

TEST_F(WaveComponentTest, NotificationsOfAnEarlierOpenAreIgnored) {
  TEnhWaveIn* in = MakeWaveIn();
  in->Open();
  Deliver();
  driver->Advance(kBlockFrames);  // a data notification waits
  in->Close();
  in->Open();  // the same headers go to the new device
  Deliver();
  // The waiting data notification belongs to the first open and raises nothing, while the close
  // and both opens are still reported.
  EXPECT_EQ(events, "open close open");
  EXPECT_EQ(in->BufferCount(), 3);
  Record(1);
  EXPECT_EQ(events, "open close open data");
  // Frame 0 began the dropped block. The simulated clock runs on across the reopening, so the new
  // device's first block begins at 512.
  EXPECT_EQ(firstSamples, std::vector<std::int16_t>{512});
}

TEST_F(WaveComponentTest, DestroyingWhileRecordingAndPlayingRaisesNothing) {
  TEnhWaveIn* in = MakeWaveIn();
  TEnhWaveOut* out = MakeWaveOut();
  in->Open();
  out->Open();
  Deliver();
  // Leaves a data notification waiting for a component that will be gone when it is delivered.
  driver->Advance(kBlockFrames);
  std::array<char, 1024> block{};
  out->Write(block.data(), 1024);
  out->Write(block.data(), 1024);
  events.clear();
  delete in;
  delete out;
  Deliver();
  EXPECT_EQ(events, "");
}

// ---- output

TEST_F(WaveComponentTest, OutputPlaysWritesInOrderAndFreesEachWhenDone) {
  TEnhWaveOut* out = MakeWaveOut();
  EXPECT_EQ(out->DeviceID(), 0);
  ASSERT_TRUE(out->Open());
  Deliver();
  std::array<char, 1024> block{};
  for (char fill : {'a', 'b', 'c'}) {
    // A letter for each block makes both the list order and the played order visible.
    block.fill(fill);
    EXPECT_TRUE(out->Write(block.data(), 1024));
    block.fill('x');  // the caller's buffer is its own again
  }
  const std::vector<const WAVEHDR*> list = PendingList(*out);
  ASSERT_EQ(list.size(), 3u);
  // Looked at before the clock moves, because a block is freed once its done notification is
  // handled.
  EXPECT_EQ(list[0]->lpData[0], 'a');
  EXPECT_EQ(list[2]->lpData[0], 'c');
  EXPECT_TRUE(out->Playing());

  Record(3);
  EXPECT_EQ(out->Pending(), nullptr);
  EXPECT_FALSE(out->Playing());
  EXPECT_EQ(events, "open done done done");
  const std::vector<char>& played = driver->Played(static_cast<HWAVEOUT>(out->DeviceID())).bytes;
  EXPECT_EQ(std::string(played.begin(), played.end()),
            std::string(1024, 'a') + std::string(1024, 'b') + std::string(1024, 'c'));
  out->Close();
  Deliver();
  EXPECT_EQ(events, "open done done done close");
}

TEST_F(WaveComponentTest, DoneUnlinksTheNamedBlockWhereverItIsAndUnknownOnesChangeNothing) {
  TEnhWaveOut* out = MakeWaveOut();
  out->Open();
  std::array<char, 1024> block{};
  for (int i = 0; i < 3; ++i) {
    out->Write(block.data(), 1024);
  }
  // Taken while all three blocks are pending, to name them later. After a block is unlinked its
  // pointer serves only for comparison.
  const std::vector<const WAVEHDR*> list = PendingList(*out);
  // The device lets go of them all; their notifications then come in an order of our choosing.
  waveOutReset(static_cast<HWAVEOUT>(out->DeviceID()));
  const auto handle = static_cast<WPARAM>(out->DeviceID());
  TMessage middle{MM_WOM_DONE, handle, Address(list[1]), 0};
  // Calling WndProc directly goes past the queue, where the open notification and the reset's own
  // three still wait.
  out->WndProc(middle);
  EXPECT_EQ(PendingList(*out), (std::vector<const WAVEHDR*>{list[0], list[2]}));
  // Its address is in no list, so nothing may be unlinked for it.
  int unknown = 0;
  TMessage stranger{MM_WOM_DONE, handle, Address(&unknown), 0};
  out->WndProc(stranger);
  TMessage null{MM_WOM_DONE, handle, 0, 0};
  out->WndProc(null);
  EXPECT_EQ(PendingList(*out), (std::vector<const WAVEHDR*>{list[0], list[2]}));
  EXPECT_TRUE(out->Playing());
  // The event is raised for all three messages, even the two that matched no block. No "open"
  // appears yet because nothing has been delivered.
  EXPECT_EQ(events, "done done done");

  out->Close();
  Deliver();  // the reset's notifications name freed blocks: they free nothing
  EXPECT_EQ(events, "done done done open done done done close");
}

TEST_F(WaveComponentTest, BlocksTheDeviceRefusesNeverStayPending) {
  TEnhWaveOut* out = MakeWaveOut();
  std::array<char, 1024> block{};
  // Never opened: every block is refused, and nothing piles up.
  for (int i = 0; i < 1000; ++i) {
    // On a component that is not open, Write reports failure.
    EXPECT_FALSE(out->Write(block.data(), 1024));
    ASSERT_EQ(out->Pending(), nullptr);
  }
  out->Open();
  out->Write(block.data(), 1024);
  driver->FailCall(WaveCall::waveOutPrepareHeader, MMSYSERR_NOMEM);
  // Once open, Write returns true even if the device refuses the block, so the result does not
  // show that it was queued. Pending does: only the first of these three writes stays in the list.
  EXPECT_TRUE(out->Write(block.data(), 1024));
  driver->FailCall(WaveCall::waveOutWrite, MMSYSERR_NOMEM);
  EXPECT_TRUE(out->Write(block.data(), 1024));
  EXPECT_EQ(PendingList(*out).size(), 1u);
  Record(1);
  EXPECT_FALSE(out->Playing());
}

TEST_F(WaveComponentTest, AnEmptyBlockIsQueuedAndGivenBackAndANegativeSizeQueuesNothing) {
  TEnhWaveOut* out = MakeWaveOut();
  out->Open();
  std::array<char, 1024> block{};
  block.fill('a');
  out->Write(block.data(), 1024);
  EXPECT_TRUE(out->Write(nullptr, 0));  // nothing to copy, so no data is needed
  // A negative size also returns true but leaves no entry: the list below holds just the full
  // block and the empty one.
  EXPECT_TRUE(out->Write(block.data(), -7));
  const std::vector<const WAVEHDR*> list = PendingList(*out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->dwBufferLength, 0u);

  // The first block takes one step of the clock. The second step covers the empty block, which
  // still gets its done event.
  Record(2);
  EXPECT_EQ(out->Pending(), nullptr);
  EXPECT_EQ(events, "open done done");
  const std::vector<char>& played = driver->Played(static_cast<HWAVEOUT>(out->DeviceID())).bytes;
  // The empty block plays nothing: silence follows the first one.
  EXPECT_EQ(std::string(played.begin(), played.end()),
            std::string(1024, 'a') + std::string(1024, '\0'));
}

TEST_F(WaveComponentTest, ADoneFromBeforeCloseNeverFreesABlockOfTheNextOpen) {
  TEnhWaveOut* out = MakeWaveOut();
  out->Open();
  std::array<char, 1024> block{};
  out->Write(block.data(), 1024);
  out->Close();  // its done notification waits
  out->Open();
  out->Write(block.data(), 1024);  // may well get the same address
  // The address alone cannot tell the old block from this one if memory is reused. The old
  // notification carries the handle of the earlier open, and it must not unlink the new block.
  const WAVEHDR* current = out->Pending();
  Deliver();
  EXPECT_EQ(out->Pending(), current);
  Record(1);  // played and reported by the current device
  EXPECT_EQ(out->Pending(), nullptr);
}

TEST_F(WaveComponentTest, RefusedOutputCloseKeepsOpened) {
  TEnhWaveOut* out = MakeWaveOut();
  out->Open();
  std::array<char, 1024> block{};
  out->Write(block.data(), 1024);
  driver->FailCall(WaveCall::waveOutClose, MMSYSERR_ERROR);
  // The blocks are released before the device is asked to close, so the list is empty and playing
  // has ended even though the close is refused. Opened stays true, which is what lets the next
  // Close try again.
  out->Close();
  EXPECT_TRUE(out->Opened());
  EXPECT_FALSE(out->Playing());
  EXPECT_EQ(out->Pending(), nullptr);
  out->Close();
  EXPECT_FALSE(out->Opened());
}

}  // namespace
