#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "wave/block_pace.h"
#include "wave/delay_policy.h"
#include "wave/rate_stage.h"
#include "wave/sample_ring.h"
#include "wave/wave_types.h"

// The sound side of an open device (a sound card stream, or a simulated one).
// While it exists it feeds its device through Capture or Render, from any
// thread; once destroyed it makes no more calls.
class WaveStream {
 public:
  virtual ~WaveStream() = default;
  // An output block was queued while the sound side still asked for more
  // than its last render had (called on the writer's thread, the device
  // unlocked): a sound side that plays only on demand may take it now. Else
  // the block waits for the sound side's next ask, and is not told of: the
  // sound side would wake for nothing.
  virtual void BlockWritten() {}
  // True for a sound side that plays in real time (not a simulated one, whose
  // clock the tests move): blocks written to it are timed on a steady clock.
  virtual bool RealTime() const { return false; }
  // The least backlog the sound side needs, in bytes of the device's format
  // (a server's cushion against blocks that come a little late): the level
  // the delay policy holds never goes below it. None by default.
  virtual std::size_t LeastBacklog() const { return 0; }
};

// What every open device does, whatever sound side drives it: the queue of
// buffers handed to it, linked through their lpNext fields, and the
// notifications to its callback window, each carrying the device's handle.
class WaveDevice {
 public:
  WaveDevice(UINT handle, HWND callback, const WAVEFORMATEX& format);
  virtual ~WaveDevice();
  WaveDevice(const WaveDevice&) = delete;
  WaveDevice& operator=(const WaveDevice&) = delete;

  UINT Handle() const { return handle_; }
  const WAVEFORMATEX& Format() const { return format_; }

  MMRESULT Prepare(WAVEHDR* header);
  MMRESULT Unprepare(WAVEHDR* header);
  bool HasQueuedBuffers() const;

  // Gives the device its sound side; dropping it (or destroying the device)
  // waits until the sound side has made its last call.
  void AttachStream(std::unique_ptr<WaveStream> stream);
  void DropStream();

  void Post(UINT msg, LPARAM lParam) const;

 protected:
  WaveStream* Stream() const { return stream_.get(); }

  // Holds mutex_ for a scope. What is given back meanwhile is posted once it is
  // released: the callback's thread, woken by the notification, would
  // otherwise wait at once for the lock the sound side still holds.
  class Lock {
   public:
    explicit Lock(const WaveDevice& device);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    const WaveDevice& device_;
  };

  // All below are called with a Lock held.
  MMRESULT Enqueue(WAVEHDR* header);
  WAVEHDR* Head() const { return head_; }
  // Takes the oldest buffer off the queue, marks it done, and posts `msg` for
  // it when the lock is released (at once when many are waiting to be posted,
  // after them: the order holds).
  void GiveBackHead(UINT msg);
  // Gives the oldest buffer back as GiveBackHead does, `copy` (a buffer of the
  // device's own, holding the same sound) queued in its place. Nothing is
  // posted when the copy is given back in its turn.
  void GiveBackHeadFor(WAVEHDR* copy, UINT msg);

 private:
  struct Given {
    UINT msg;
    WAVEHDR* header;
  };
  static constexpr std::size_t kGivenMax = 8;

  void PostGiven(const Given* given, std::size_t count) const;

  mutable std::mutex mutex_;
  // Given back under the lock and not yet posted; fixed, as the sound side
  // gives back without allocating.
  mutable std::array<Given, kGivenMax> given_{};
  mutable std::size_t given_count_ = 0;
  const UINT handle_;
  const HWND callback_;
  const WAVEFORMATEX format_;
  WAVEHDR* head_ = nullptr;
  WAVEHDR* tail_ = nullptr;
  WAVEHDR* stand_in_ = nullptr;  // the device's own buffer, while it is queued
  std::unique_ptr<WaveStream> stream_;
};

// An input device: fills the queued buffers in the order queued.
class WaveInDevice final : public WaveDevice {
 public:
  WaveInDevice(UINT handle, HWND callback, const WAVEFORMATEX& format);
  ~WaveInDevice() override { DropStream(); }

  // Queues a buffer; sound held for want of one goes into it at once.
  MMRESULT AddBuffer(WAVEHDR* header);
  MMRESULT Start();
  // Stops recording and gives back the buffer being filled, if it holds data;
  // sound still held is dropped, so a new start records afresh.
  MMRESULT Stop();
  // Stops recording and gives back every queued buffer before returning.
  MMRESULT Reset();
  bool Recording() const;

  // From the sound side: recorded bytes go into the queued buffers in order.
  // Bytes that find no buffer queued are held, up to two and a half seconds,
  // and go into the next buffers queued (a source may deliver in bursts longer
  // than the buffers cover); beyond that they are dropped. Bytes that arrive while
  // stopped are ignored.
  void Capture(const char* bytes, std::size_t count);

 private:
  // Fills the queued buffers in order, each with up to its free space from
  // `take`(to, space), which says how much it gave; with a Lock held.
  template <typename Take>
  void FillBuffers(Take take);

  const std::size_t hold_limit_;
  SampleRing<char> hold_;  // used under the lock only; allocated once
  bool recording_ = false;
};

// How much of the `waiting` bytes an output hands a sound side that asks for
// `asked`: what it asks; but once the output's level has settled, a lone block
// (up to `block` bytes) goes whole, past the ask, when the sound side asks for
// some. The block is then given back in the pass that hands it over, and the
// sound side asks less often; the delay is the same, only held by the sound
// side. A pile, the blocks of a burst after the first (the sound side asks for
// none while it holds it), or anything before the level settles, waits in the
// device, where the delay policy may skip it.
std::size_t HandOverBytes(std::size_t asked, std::size_t waiting, std::size_t block, bool settled);

// Whether an output keeps a copy of a block written to it and gives the block
// back at once: for a sound side that plays in real time (`realTime`), a block
// of up to `block` bytes that finds nothing else queued (`alone`). The writer's
// thread is awake as it writes; the notification posted when the sound side
// takes the block, on its own thread, would wake it a second time each block.
// A copy at most waits at a time, so a writer that waits for its blocks to
// come back still meets a queue that plays them.
bool KeepsACopy(bool realTime, bool alone, std::size_t bytes, std::size_t block);

// How long (in bytes of the format) a stall of the whole program ran a sound
// side dry by `now`, when `accountBytes` waited to be played at `accountAt`
// (seconds on the same clock; below zero: never) and nothing came since; 0
// while it still plays. Not a stall of the program when the sound side told of
// running dry (at `dryToldAt`) more than `prompt` seconds before now: it ran
// on and found nothing, for a source that paused or a writer that stalled
// alone, and the sound that comes next is not stale by that time.
std::size_t DryBytes(double now, const WAVEFORMATEX& format, double accountAt,
                     std::size_t accountBytes, double dryToldAt, double prompt);

// Whether a block that came on time (`late` 0), with the sound side not run
// dry by the device's account (`dry` 0), shows it playing on, so that no stall
// is behind its next start: not while it has played nothing since it last
// told of running dry (at `dryToldAt`; the last render that took sound was at
// `accountAt`), as when the blocks that caught up behind a stall's late one
// all went to pay its cut.
bool PlayingOn(double late, std::size_t dry, double accountAt, double dryToldAt);

// What a sound side holds at `now` by the device's account: of `accountBytes`,
// waiting at `accountAt` (as for DryBytes), what has not played away at the
// format's rate since, less the `waiting` bytes still in the device; never
// less than it `told` at its last render (at `toldAt`), less what has played
// since then. A sound side tells what it holds only when it asks for sound: a
// block that waited for it to ask was handed over at the level it asks at,
// however long it waited, and when the next block arrives it holds more than
// that. One that played less than the rate (a sink that drops a cycle now and
// then) holds more than the reckoning: its own later word stands. A server
// asks before a block comes, too, and finds nothing: by the block, its word
// from then has played down by the wait.
std::size_t HeldNow(double now, const WAVEFORMATEX& format, double accountAt,
                    std::size_t accountBytes, std::size_t waiting, double toldAt, std::size_t told);

// An output device: plays the written blocks one after another, without gaps.
class WaveOutDevice final : public WaveDevice {
 public:
  WaveOutDevice(UINT handle, HWND callback, const WAVEFORMATEX& format);
  ~WaveOutDevice() override { DropStream(); }

  // Queues a block. When the queued bytes would pass BacklogLimit (playback
  // has stalled), the oldest blocks are given back unplayed first, so latency
  // and memory stay bounded. A block the device keeps a copy of (KeepsACopy)
  // is given back before this returns; the copy plays, and may be skipped, in
  // its place.
  MMRESULT Write(WAVEHDR* header);
  // Stops playback and gives back every queued block before returning.
  MMRESULT Reset();
  std::size_t BacklogLimit() const { return backlog_limit_; }

  // From the sound side: fills `count` bytes with the queued blocks in order and
  // silence after them; each block is given back once fully taken. Returns how
  // many bytes came from blocks. `heldByStream`: bytes the sound side took
  // earlier and has not played yet, part of the delay a new block meets.
  //
  // The delay is kept short by DelayPolicy: skipped blocks are given back as
  // done, in order, like played ones. The blocks play through RateStage at the
  // rate the policy steers, which follows the input's clock where it runs
  // apart from the output's.
  std::size_t Render(char* out, std::size_t count, std::size_t heldByStream = 0);
  // From the sound side: how much of what waits to take when it asks for
  // `asked` bytes (HandOverBytes, with a delivery block of the format).
  std::size_t ToTake(std::size_t asked) const;
  // From the sound side, starting again after running dry: whether a stall
  // ran it dry and what it ran dry for was cut from what waits, so that
  // playback starts again at the level it had. Asking forgets it.
  bool TakeStallCut();
  // From the sound side: it ran out of sound to play and played silence.
  void RanDry();
  // From the sound side: it was made anew, with a delay of its own.
  void SoundSideChanged();
  // From the sound side: it plays on another device now, or the sound it
  // plays comes from another.
  void SoundSideMoved();

 private:
  // All with a Lock held.
  void DropHead();
  void Skip(std::size_t bytes);
  // Skips what is still owed of a skip from the blocks queued.
  void PayOwed();
  // Bytes waiting to be played in the device: queued, or taken into the rate
  // stage and not yet passed.
  std::size_t Waiting() const;

  const std::size_t backlog_limit_;
  bool timed_ = false;      // the sound side plays in real time: blocks are timed
  bool stall_cut_ = false;  // see TakeStallCut
  bool asking_ = true;      // the last render had less to give than was asked
  // What waited (queued, and held by the sound side) at the last render that
  // took sound, on a steady clock, with the blocks written since: how long a
  // stall then ran the sound side dry.
  double account_at_ = -1;  // seconds; none yet
  std::size_t account_bytes_ = 0;
  double told_at_ = -1;           // when the sound side last told what it held, at a render
  std::size_t told_held_ = 0;     // and what it told
  double dry_told_at_ = -1;       // when the sound side last told of running dry
  std::size_t head_offset_ = 0;   // bytes of the oldest block already taken
  std::size_t queued_bytes_ = 0;  // bytes not yet taken, over all blocks
  DelayPolicy policy_;
  BlockPace pace_;
  RateStage rate_;
  WAVEHDR copy_{};                // see KeepsACopy
  std::vector<char> copy_bytes_;  // allocated once
};
