#include "wave/wave_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "classlib/hidden_window.h"

WaveDevice::WaveDevice(UINT handle, HWND callback, const WAVEFORMATEX& format)
    : handle_(handle), callback_(callback), format_(format) {}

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

MMRESULT WaveDevice::Prepare(WAVEHDR* header) {
  if (header == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  std::lock_guard lock(mutex_);
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveDevice::Unprepare(WAVEHDR* header) {
  if (header == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  std::lock_guard lock(mutex_);
  if ((header->dwFlags & WHDR_INQUEUE) != 0) {
    return WAVERR_STILLPLAYING;
  }
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

bool WaveDevice::HasQueuedBuffers() const {
  std::lock_guard lock(mutex_);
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

void WaveDevice::GiveBackHead(UINT msg) {
  WAVEHDR* header = head_;
  head_ = header->lpNext;
  if (head_ == nullptr) {
    tail_ = nullptr;
  }
  header->lpNext = nullptr;
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  Post(msg, static_cast<LPARAM>(reinterpret_cast<std::uintptr_t>(header)));
}

// ---- input

MMRESULT WaveInDevice::AddBuffer(WAVEHDR* header) {
  if (header == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  std::lock_guard lock(mutex_);
  const MMRESULT result = Enqueue(header);
  if (result == MMSYSERR_NOERROR) {
    header->dwBytesRecorded = 0;
  }
  return result;
}

MMRESULT WaveInDevice::Start() {
  std::lock_guard lock(mutex_);
  recording_ = true;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Stop() {
  std::lock_guard lock(mutex_);
  if (recording_ && Head() != nullptr && Head()->dwBytesRecorded > 0) {
    GiveBackHead(MM_WIM_DATA);
  }
  recording_ = false;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Reset() {
  std::lock_guard lock(mutex_);
  recording_ = false;
  while (Head() != nullptr) {
    GiveBackHead(MM_WIM_DATA);
  }
  return MMSYSERR_NOERROR;
}

bool WaveInDevice::Recording() const {
  std::lock_guard lock(mutex_);
  return recording_;
}

void WaveInDevice::Capture(const char* bytes, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (!recording_) {
    return;
  }
  while (count > 0 && Head() != nullptr) {
    WAVEHDR* header = Head();
    const std::size_t space = header->dwBufferLength - header->dwBytesRecorded;
    const std::size_t taken = std::min(space, count);
    std::memcpy(header->lpData + header->dwBytesRecorded, bytes, taken);
    header->dwBytesRecorded += static_cast<DWORD>(taken);
    bytes += taken;
    count -= taken;
    if (header->dwBytesRecorded == header->dwBufferLength) {
      GiveBackHead(MM_WIM_DATA);
    }
  }
}

// ---- output

namespace {

std::size_t HalfASecond(const WAVEFORMATEX& format) {
  return std::max<std::size_t>(format.nAvgBytesPerSec / 2, format.nBlockAlign);
}

}  // namespace

WaveOutDevice::WaveOutDevice(UINT handle, HWND callback, const WAVEFORMATEX& format)
    : WaveDevice(handle, callback, format), backlog_limit_(HalfASecond(format)) {}

MMRESULT WaveOutDevice::Write(WAVEHDR* header) {
  if (header == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  MMRESULT result = MMSYSERR_NOERROR;
  {
    std::lock_guard lock(mutex_);
    if ((header->dwFlags & (WHDR_PREPARED | WHDR_INQUEUE)) == WHDR_PREPARED) {
      while (Head() != nullptr && queued_bytes_ + header->dwBufferLength > backlog_limit_) {
        DropHead();
      }
    }
    result = Enqueue(header);
    if (result == MMSYSERR_NOERROR) {
      queued_bytes_ += header->dwBufferLength;
    }
  }
  if (result == MMSYSERR_NOERROR && Stream() != nullptr) {
    Stream()->BlockWritten();
  }
  return result;
}

MMRESULT WaveOutDevice::Reset() {
  std::lock_guard lock(mutex_);
  while (Head() != nullptr) {
    DropHead();
  }
  return MMSYSERR_NOERROR;
}

void WaveOutDevice::DropHead() {
  queued_bytes_ -= Head()->dwBufferLength - head_offset_;
  head_offset_ = 0;
  GiveBackHead(MM_WOM_DONE);
}

std::size_t WaveOutDevice::Render(char* out, std::size_t count, std::size_t /*heldByStream*/) {
  std::lock_guard lock(mutex_);
  std::size_t produced = 0;
  while (produced < count && Head() != nullptr) {
    const WAVEHDR* header = Head();
    const std::size_t taken = std::min(header->dwBufferLength - head_offset_, count - produced);
    std::memcpy(out + produced, header->lpData + head_offset_, taken);
    produced += taken;
    head_offset_ += taken;
    queued_bytes_ -= taken;
    if (head_offset_ == header->dwBufferLength) {
      head_offset_ = 0;
      GiveBackHead(MM_WOM_DONE);
    }
  }
  // 8-bit PCM is unsigned: its silence is the middle value.
  const int silence = Format().wBitsPerSample == 8 ? 0x80 : 0;
  std::memset(out + produced, silence, count - produced);
  return produced;
}
