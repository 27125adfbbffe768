/*
 * Moves sound between a program's queued buffers and a sound side running on threads of its own.
 * Input copies captured bytes into the buffers in order, and holds what finds none until one is
 * added. Output queues blocks in Write, and Render takes them through the rate stage, while the
 * delay policy decides what to skip and at what rate to play. One mutex guards the queue, the byte
 * counts and the policy; buffers given back under it are posted to the callback window after it is
 * released.
 */
#include "wave/wave_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "classlib/hidden_window.h"
#include "wave/wave_counters.h"

namespace {

// The longest burst of sound a source may deliver at once (a sound server
// catching up, a radio's receiver): held by the input for want of buffers,
// and let through the output's hard cap, so it is played whole.
constexpr double kBurstSeconds = 2.5;

// A block this much later than the pace of those before it tells a stall of
// its writer: past the jitter of a desktop program's thread, and within the
// cushion a sound server keeps, so a stall that runs the stream dry is told.
constexpr double kLateSeconds = 0.015;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

WaveDevice::WaveDevice(UINT handle, HWND callback, const WAVEFORMATEX& format)
    : handle_(handle), callback_(callback), format_(format) {}

// The derived destructors have already dropped the stream, while the members that Capture and
// Render use still existed; here the call covers a device without such a destructor, and finds
// null otherwise.
WaveDevice::~WaveDevice() {
  DropStream();
}

void WaveDevice::AttachStream(std::unique_ptr<WaveStream> stream) {
  stream_ = std::move(stream);
}

void WaveDevice::DropStream() {
  // Not under the lock: the sound side may be waiting for it to deliver.
  std::unique_ptr<WaveStream> stream = std::move(stream_);
  stream.reset();
}

void WaveDevice::Post(UINT msg, LPARAM lParam) const {
  PostMessage(callback_, msg, handle_, lParam);
}

WaveDevice::Lock::Lock(const WaveDevice& device) : device_(device) {
  device_.mutex_.lock();
}

WaveDevice::Lock::~Lock() {
  const std::size_t count = std::exchange(device_.given_count_, 0);
  if (count == 0) {
    device_.mutex_.unlock();
    return;
  }
  // Copied out while still locked: once the mutex is free, another thread may give back buffers
  // and write over given_.
  const std::array<Given, kGivenMax> given = device_.given_;
  device_.mutex_.unlock();
  device_.PostGiven(given.data(), count);
}

void WaveDevice::PostGiven(const Given* given, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i) {
    Post(given[i].msg, static_cast<LPARAM>(reinterpret_cast<std::uintptr_t>(given[i].header)));
  }
}

MMRESULT WaveDevice::Prepare(WAVEHDR* header) {
  if (header == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  Lock lock(*this);
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveDevice::Unprepare(WAVEHDR* header) {
  if (header == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  Lock lock(*this);
  // A buffer still linked in the queue is refused, since the device would go on reading or filling
  // it after the caller freed it.
  if ((header->dwFlags & WHDR_INQUEUE) != 0) {
    return WAVERR_STILLPLAYING;
  }
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

bool WaveDevice::HasQueuedBuffers() const {
  Lock lock(*this);
  return head_ != nullptr;
}

MMRESULT WaveDevice::Enqueue(WAVEHDR* header) {
  if ((header->dwFlags & WHDR_PREPARED) == 0) {
    return WAVERR_UNPREPARED;
  }
  if ((header->dwFlags & WHDR_INQUEUE) != 0) {
    return WAVERR_STILLPLAYING;
  }
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->lpNext = nullptr;
  if (tail_ == nullptr) {
    head_ = header;
  } else {
    tail_->lpNext = header;
  }
  tail_ = header;
  return MMSYSERR_NOERROR;
}

// The queue must not be empty. The device's own copy leaves without flags or a notification, as
// its block was given back earlier. When a ninth buffer is given back within one lock, the first
// eight are posted at once, under the lock, to make room.
void WaveDevice::GiveBackHead(UINT msg) {
  WAVEHDR* header = head_;
  head_ = header->lpNext;
  if (head_ == nullptr) {
    tail_ = nullptr;
  }
  header->lpNext = nullptr;
  if (header == stand_in_) {
    stand_in_ = nullptr;
    return;
  }
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  if (given_count_ == kGivenMax) {
    PostGiven(given_.data(), std::exchange(given_count_, 0));
  }
  given_[given_count_++] = Given{msg, header};
}

// The copy is linked in right behind the head, so that taking the head off leaves the copy in its
// place. The tail has to move first when the head is alone, or it would go on pointing at the
// buffer just given back.
void WaveDevice::GiveBackHeadFor(WAVEHDR* copy, UINT msg) {
  copy->lpNext = head_->lpNext;
  head_->lpNext = copy;
  if (tail_ == head_) {
    tail_ = copy;
  }
  GiveBackHead(msg);
  stand_in_ = copy;
}

// ---- input

WaveInDevice::WaveInDevice(UINT handle, HWND callback, const WAVEFORMATEX& format)
    : WaveDevice(handle, callback, format),
      hold_limit_(BytesFor(format, kBurstSeconds)),
      hold_(hold_limit_) {}

// A take that gives less than the space means the source is empty, so the loop ends and a
// part-filled buffer stays at the head, to go on from dwBytesRecorded. With two 100-byte buffers
// and 150 bytes, the first is given back full and the second waits with 50. A buffer of length
// zero is given back at once.
template <typename Take>
void WaveInDevice::FillBuffers(Take take) {
  while (Head() != nullptr) {
    WAVEHDR* header = Head();
    const std::size_t space = header->dwBufferLength - header->dwBytesRecorded;
    const std::size_t taken = take(header->lpData + header->dwBytesRecorded, space);
    header->dwBytesRecorded += static_cast<DWORD>(taken);
    if (header->dwBytesRecorded == header->dwBufferLength) {
      GiveBackHead(MM_WIM_DATA);
    }
    if (taken < space) {
      return;
    }
  }
}

MMRESULT WaveInDevice::AddBuffer(WAVEHDR* header) {
  if (header == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  Lock lock(*this);
  const MMRESULT result = Enqueue(header);
  if (result == MMSYSERR_NOERROR) {
    // Cleared only after Enqueue accepts the buffer: one refused because it is still queued keeps
    // the count of what it has recorded so far.
    header->dwBytesRecorded = 0;
    if (hold_.ReadAvailable() > 0) {
      FillBuffers([this](char* to, std::size_t space) { return hold_.Read(to, space); });
    }
  }
  return result;
}

MMRESULT WaveInDevice::Start() {
  Lock lock(*this);
  recording_ = true;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Stop() {
  Lock lock(*this);
  // Only the head can be part filled, so it alone is given back; the empty buffers behind it stay
  // queued for the next Start.
  if (recording_ && Head() != nullptr && Head()->dwBytesRecorded > 0) {
    GiveBackHead(MM_WIM_DATA);
  }
  recording_ = false;
  hold_.Clear();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Reset() {
  Lock lock(*this);
  recording_ = false;
  hold_.Clear();
  while (Head() != nullptr) {
    GiveBackHead(MM_WIM_DATA);
  }
  return MMSYSERR_NOERROR;
}

bool WaveInDevice::Recording() const {
  Lock lock(*this);
  return recording_;
}

void WaveInDevice::Capture(const char* bytes, std::size_t count) {
  Lock lock(*this);
  if (!recording_) {
    return;
  }
  // Sound is held only while no buffer is queued, so none is older than this.
  FillBuffers([&](char* to, std::size_t space) {
    const std::size_t taken = std::min(space, count);
    std::memcpy(to, bytes, taken);
    bytes += taken;
    count -= taken;
    return taken;
  });
  // Whole frames only, so that what is dropped never splits one.
  std::size_t kept = std::min(count, hold_limit_ - hold_.ReadAvailable());
  // With 4-byte frames, 12 bytes left over and room for 10, this keeps 8; the other 4 are dropped
  // and counted as one frame.
  kept -= kept % FrameBytes(Format());
  hold_.Write(bytes, kept);
  if (const std::size_t dropped = count - kept; dropped > 0) {
    TheWaveCounters().inputFramesDropped.fetch_add(dropped / FrameBytes(Format()),
                                                   std::memory_order_relaxed);
  }
}

// ---- output

namespace {

// Bytes of the format played since `accountAt`, none before it.
std::size_t PlayedSince(double now, const WAVEFORMATEX& format, double accountAt) {
  return now > accountAt ? BytesFor(format, now - accountAt) : 0;
}

}  // namespace

// At 100000 bytes a second, 10000 bytes that waited 0.15 seconds ago would have needed 15000 to
// last until now, so the result is 5000. With a prompt of 0.015, a dry report made 0.020 seconds
// ago, after the account, gives 0 instead.
std::size_t DryBytes(double now, const WAVEFORMATEX& format, double accountAt,
                     std::size_t accountBytes, double dryToldAt, double prompt) {
  if (accountAt < 0 || (dryToldAt > accountAt && now - dryToldAt > prompt)) {
    return 0;
  }
  const std::size_t played = PlayedSince(now, format, accountAt);
  return played > accountBytes ? played - accountBytes : 0;
}

// At 100000 bytes a second, an account of 10000 bytes taken 0.05 seconds ago has 5000 left; with
// 2000 still waiting in the device, the reckoning is 3000. If the sound side told 4000 at that
// same time, that has played away to 0, so 3000 stands. Each subtraction is guarded, as the sizes
// are unsigned and would wrap.
std::size_t HeldNow(double now, const WAVEFORMATEX& format, double accountAt,
                    std::size_t accountBytes, std::size_t waiting, double toldAt,
                    std::size_t told) {
  const auto left = [&](double at, std::size_t bytes) {
    const std::size_t played = PlayedSince(now, format, at);
    return bytes > played ? bytes - played : 0;
  };
  const std::size_t reckoned = left(accountAt, accountBytes);
  return std::max(left(toldAt, told), reckoned > waiting ? reckoned - waiting : 0);
}

bool PlayingOn(double late, std::size_t dry, double accountAt, double dryToldAt) {
  return late == 0 && dry == 0 && accountAt > dryToldAt;
}

// For a settled level, an ask of 1000 and a block size of 2000, 1500 waiting bytes go whole, while
// of 2500 only the 1000 asked for go.
std::size_t HandOverBytes(std::size_t asked, std::size_t waiting, std::size_t block, bool settled) {
  return settled && asked > 0 && waiting > asked && waiting <= block ? waiting : asked;
}

bool KeepsACopy(bool realTime, bool alone, std::size_t bytes, std::size_t block) {
  return realTime && alone && bytes <= block;
}

WaveOutDevice::WaveOutDevice(UINT handle, HWND callback, const WAVEFORMATEX& format)
    : WaveDevice(handle, callback, format),
      backlog_limit_(BytesFor(format, kBurstSeconds)),
      policy_(BytesFor(format, 1.0), BytesFor(format, 0.004), BytesFor(format, 0.15),
              FrameBytes(format), BytesFor(format, 1.0)),
      pace_(kLateSeconds),
      rate_(format) {
  // KeepsACopy admits no block longer than this, so the assign in Write never has to allocate.
  copy_bytes_.reserve(DeliveryBytes(format));
}

MMRESULT WaveOutDevice::Write(WAVEHDR* header) {
  if (header == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  MMRESULT result = MMSYSERR_NOERROR;
  bool asking = false;
  {
    Lock lock(*this);
    asking = asking_;
    // The same test Enqueue makes: a header it will refuse must not count as an arrival, steer the
    // policy or push older blocks out.
    if ((header->dwFlags & (WHDR_PREPARED | WHDR_INQUEUE)) == WHDR_PREPARED) {
      timed_ = Stream() != nullptr && Stream()->RealTime();
      policy_.SetLateBlocksTold(timed_);
      policy_.SetLeastLevel(Stream() != nullptr ? Stream()->LeastBacklog() : 0);
      if (timed_) {
        const double now = SteadySeconds();
        const double late = pace_.Arrived(now, static_cast<double>(header->dwBufferLength) /
                                                   static_cast<double>(Format().nAvgBytesPerSec));
        const std::size_t dry =
            DryBytes(now, Format(), account_at_, account_bytes_, dry_told_at_, kLateSeconds);
        if (late > 0 && policy_.BlockLate(BytesFor(Format(), late), dry) > 0) {
          stall_cut_ = true;
          TheWaveCounters().outputSkips.fetch_add(1, std::memory_order_relaxed);
        } else if (PlayingOn(late, dry, account_at_, dry_told_at_)) {
          stall_cut_ = false;
        }
        if (late == 0 && !pace_.Ahead()) {
          policy_.CaughtUp();
        }
        if (account_at_ >= 0) {
          policy_.SetHeld(
              HeldNow(now, Format(), account_at_, account_bytes_, Waiting(), told_at_, told_held_));
        }
      }
      // Just before a block arrives the backlog is at its lowest.
      policy_.Note(Waiting());
      // A block longer than the limit by itself empties the queue and is still queued, so the loop
      // also ends when no head is left.
      while (Head() != nullptr && queued_bytes_ + header->dwBufferLength > backlog_limit_) {
        DropHead();
      }
    }
    result = Enqueue(header);
    if (result == MMSYSERR_NOERROR) {
      queued_bytes_ += header->dwBufferLength;
      account_bytes_ += header->dwBufferLength;
      // Paid after the new block is queued, so that a cut decided above can reach into it when the
      // older blocks are not enough.
      PayOwed();
      // The offset belongs to the head, so this means something only when the new block is the
      // head, which KeepsACopy is told. If 1000 bytes of a 4000-byte block were just skipped, the
      // copy holds the other 3000 and starts at offset 0; queued_bytes_ already counts 3000. Being
      // alone also means that copy_ has left the queue and may be overwritten.
      const std::size_t rest = header->dwBufferLength - head_offset_;
      if (KeepsACopy(timed_, Head() == header, rest, DeliveryBytes(Format()))) {
        copy_bytes_.assign(header->lpData + head_offset_, header->lpData + header->dwBufferLength);
        copy_.lpData = copy_bytes_.data();
        copy_.dwBufferLength = static_cast<DWORD>(rest);
        copy_.dwFlags = WHDR_PREPARED | WHDR_INQUEUE;
        head_offset_ = 0;
        GiveBackHeadFor(&copy_, MM_WOM_DONE);
      }
    }
  }
  // Called with the lock released: the mutex is not recursive, so a sound side that renders from
  // within this call would otherwise block on it.
  if (result == MMSYSERR_NOERROR && asking && Stream() != nullptr) {
    Stream()->BlockWritten();
  }
  return result;
}

MMRESULT WaveOutDevice::Reset() {
  Lock lock(*this);
  while (Head() != nullptr) {
    DropHead();
  }
  rate_.Clear();
  // Nothing queued now: nothing a skip owed is to come from the next sound.
  policy_.Paid(policy_.Owed());
  return MMSYSERR_NOERROR;
}

// Only the part not yet taken is subtracted, as Render and Skip have already subtracted the rest.
// Both counts are settled before the head changes, since the offset must be 0 for the block that
// follows.
void WaveOutDevice::DropHead() {
  queued_bytes_ -= Head()->dwBufferLength - head_offset_;
  head_offset_ = 0;
  GiveBackHead(MM_WOM_DONE);
}

std::size_t WaveOutDevice::Waiting() const {
  return queued_bytes_ + rate_.Pending() * FrameBytes(Format());
}

std::size_t WaveOutDevice::Render(char* out, std::size_t count, std::size_t heldByStream) {
  Lock lock(*this);
  const std::size_t frameBytes = FrameBytes(Format());
  const std::size_t waiting = Waiting();
  const std::size_t backlog = waiting + heldByStream;
  policy_.SetHeld(heldByStream);
  told_held_ = heldByStream;
  const double now = timed_ ? SteadySeconds() : -1;
  told_at_ = now;
  policy_.Note(waiting);
  // Skipped before the rate stage is fed, so the cut comes out of the oldest queued bytes and this
  // render already plays what follows them.
  if (policy_.Review(waiting) > 0) {
    PayOwed();
    TheWaveCounters().outputSkips.fetch_add(1, std::memory_order_relaxed);
  }
  rate_.SetRatio(policy_.Ratio());
  const std::size_t frames = count / frameBytes;
  // The rate stage says how many input frames it needs, which may differ from the frames asked
  // for. If that comes to 3000 bytes and the head has 1000 left, the head is given back and 2000
  // come from the next block, whose offset becomes 2000.
  for (std::size_t wanted = rate_.Wanted(frames) * frameBytes; wanted > 0 && Head() != nullptr;) {
    const WAVEHDR* header = Head();
    const std::size_t taken = std::min(header->dwBufferLength - head_offset_, wanted);
    rate_.Push(header->lpData + head_offset_, taken);
    wanted -= taken;
    head_offset_ += taken;
    queued_bytes_ -= taken;
    if (head_offset_ == header->dwBufferLength) {
      head_offset_ = 0;
      GiveBackHead(MM_WOM_DONE);
    }
  }
  const std::size_t produced = rate_.Pull(out, frames) * frameBytes;
  // A short render makes the next Write call BlockWritten; a full one leaves the block to wait for
  // the next ask.
  asking_ = produced < count;
  policy_.Taken(produced, Waiting());
  // A render that found nothing to take leaves the account as it was: what
  // the sound side told then stands as its word (told_held_), not as sound it
  // can play on.
  if (timed_ && produced > 0) {
    account_at_ = now;
    account_bytes_ = backlog;
  }
  std::memset(out + produced, SilenceByte(Format()), count - produced);
  return produced;
}

std::size_t WaveOutDevice::ToTake(std::size_t asked) const {
  Lock lock(*this);
  return HandOverBytes(asked, Waiting(), DeliveryBytes(Format()), policy_.Settled());
}

bool WaveOutDevice::TakeStallCut() {
  Lock lock(*this);
  return std::exchange(stall_cut_, false);
}

void WaveOutDevice::RanDry() {
  Lock lock(*this);
  std::size_t dry = 0;
  if (timed_) {
    const double now = SteadySeconds();
    // Measured before dry_told_at_ moves to now, so that it is judged by the previous report. A
    // second report a second later, with no sound taken between them, therefore counts 0 and not
    // one long stall.
    dry = DryBytes(now, Format(), account_at_, account_bytes_, dry_told_at_, kLateSeconds);
    dry_told_at_ = now;
  }
  policy_.RanDry(dry);
}

void WaveOutDevice::SoundSideChanged() {
  Lock lock(*this);
  policy_.Restart();
  // The new sound side has not rendered yet, so the next block written is announced to it.
  asking_ = true;
}

void WaveOutDevice::SoundSideMoved() {
  Lock lock(*this);
  policy_.Moved();
}

// Bytes already in the rate stage cannot be skipped, so only queued ones pay. With 5000 owed and
// 3000 queued, all 3000 go and the other 2000 stay owed, for a later Write or Render to pay.
void WaveOutDevice::PayOwed() {
  const std::size_t paid = std::min(policy_.Owed(), queued_bytes_);
  Skip(paid);
  policy_.Paid(paid);
}

// Skipping 1500 bytes over two blocks of 1000 gives the first back and moves the offset of the
// second to 500. A block skipped exactly to its end is given back too, so none stays queued with
// nothing left.
void WaveOutDevice::Skip(std::size_t bytes) {
  while (bytes > 0 && Head() != nullptr) {
    const std::size_t rest = Head()->dwBufferLength - head_offset_;
    if (bytes < rest) {
      head_offset_ += bytes;
      queued_bytes_ -= bytes;
      return;
    }
    bytes -= rest;
    DropHead();
  }
}
