#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "wave/wave_types.h"

// The sound side of an open device (a sound card stream, or a simulated one).
// While it exists it feeds its device through Capture or Render, from any
// thread; once destroyed it makes no more calls.
class WaveStream {
 public:
  virtual ~WaveStream() = default;
  // An output block was queued (called on the writer's thread, the device
  // unlocked): a sound side that plays only on demand may take it now.
  virtual void BlockWritten() {}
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

  // All below are called with mutex_ held.
  MMRESULT Enqueue(WAVEHDR* header);
  WAVEHDR* Head() const { return head_; }
  // Takes the oldest buffer off the queue, marks it done and posts `msg` for it.
  void GiveBackHead(UINT msg);

  mutable std::mutex mutex_;

 private:
  const UINT handle_;
  const HWND callback_;
  const WAVEFORMATEX format_;
  WAVEHDR* head_ = nullptr;
  WAVEHDR* tail_ = nullptr;
  std::unique_ptr<WaveStream> stream_;
};

// An input device: fills the queued buffers in the order queued.
class WaveInDevice final : public WaveDevice {
 public:
  using WaveDevice::WaveDevice;
  ~WaveInDevice() override { DropStream(); }

  MMRESULT AddBuffer(WAVEHDR* header);
  MMRESULT Start();
  // Stops recording and gives back the buffer being filled, if it holds data.
  MMRESULT Stop();
  // Stops recording and gives back every queued buffer before returning.
  MMRESULT Reset();
  bool Recording() const;

  // From the sound side: recorded bytes go into the queued buffers in order;
  // bytes that arrive while stopped or with no buffer queued are dropped.
  void Capture(const char* bytes, std::size_t count);

 private:
  bool recording_ = false;
};

// An output device: plays the written blocks one after another, without gaps.
class WaveOutDevice final : public WaveDevice {
 public:
  WaveOutDevice(UINT handle, HWND callback, const WAVEFORMATEX& format);
  ~WaveOutDevice() override { DropStream(); }

  // Queues a block. When the unplayed backlog would pass BacklogLimit (playback
  // has stalled), the oldest blocks are given back unplayed first, so latency
  // and memory stay bounded.
  MMRESULT Write(WAVEHDR* header);
  // Stops playback and gives back every queued block before returning.
  MMRESULT Reset();
  std::size_t BacklogLimit() const { return backlog_limit_; }

  // From the sound side: fills `count` bytes with the queued blocks in order and
  // silence after them; each block is given back once fully taken. Returns how
  // many bytes came from blocks. `heldByStream`: bytes the sound side has taken
  // and not yet played.
  std::size_t Render(char* out, std::size_t count, std::size_t heldByStream = 0);

 private:
  void DropHead();  // with mutex_ held

  const std::size_t backlog_limit_;
  std::size_t head_offset_ = 0;   // bytes of the oldest block already taken
  std::size_t queued_bytes_ = 0;  // bytes not yet taken, over all blocks
};
