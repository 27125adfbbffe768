#include "audio/enh_wave_in.h"

#include <algorithm>
#include <memory>

#include "wave/wave_api.h"

namespace {

constexpr UINT kHeaderSize = sizeof(WAVEHDR);
constexpr TEWIBufferSize kSmallestBuffer = 16;

}  // namespace

TEnhWaveIn::TEnhWaveIn(TComponent* owner)
    : TComponent(owner), FWindowHandle(AllocateHWnd(TWndMethod(this, &TEnhWaveIn::WndProc))) {}

TEnhWaveIn::~TEnhWaveIn() {
  Close();
  DeallocateHWnd(FWindowHandle);
}

bool TEnhWaveIn::Open() {
  const WAVEFORMATEX format = WaveFormat(FChannels, FSamples, FSampleBits);
  FOpened = waveInOpen(&FHandle, WaveDeviceNumber(FDevice), &format, FWindowHandle, 0,
                       CALLBACK_WINDOW) == MMSYSERR_NOERROR;
  FStarted = FOpened && waveInStart(FHandle) == MMSYSERR_NOERROR;
  return FOpened && FStarted;
}

void TEnhWaveIn::Close() {
  bool reset = FOpened;
  if (FStarted) {
    FStarted = waveInStop(FHandle) != MMSYSERR_NOERROR;
    reset = true;
  }
  if (reset) {
    // After the reset the device holds no buffer, so they may be freed.
    waveInReset(FHandle);
  }
  if (FOpened) {
    while (FBufferCount > 0) {
      WAVEHDR& header = FHeaders[static_cast<std::size_t>(FBufferCount - 1)];
      waveInUnprepareHeader(FHandle, &header, kHeaderSize);
      header.lpData = nullptr;
      FBufferData[static_cast<std::size_t>(FBufferCount - 1)].reset();
      --FBufferCount;
    }
    FOpened = waveInClose(FHandle) != MMSYSERR_NOERROR;
  }
}

void TEnhWaveIn::WndProc(TMessage& message) {
  // Open and data notifications of an earlier open name another handle: its
  // buffers are gone or belong to the current device.
  const bool current = message.WParam == FHandle;
  switch (message.Msg) {
    case MM_WIM_OPEN:
      if (current) {
        QueueBuffers();
        if (FOnOpen) {
          FOnOpen(this);
        }
      }
      break;
    case MM_WIM_DATA:
      if (current) {
        DeliverBuffer(reinterpret_cast<WAVEHDR*>(message.LParam));
      }
      break;
    case MM_WIM_CLOSE:
      if (FOnClose) {
        FOnClose(this);
      }
      break;
    default:
      message.Result = DefWindowProcA(FWindowHandle, message.Msg, message.WParam, message.LParam);
  }
}

void TEnhWaveIn::QueueBuffers() {
  FBufferCount = 0;
  bool failed = false;
  // Held to the nine headers there are, and to the smallest buffer size.
  const int wanted = std::min<int>(FMaxBuffers, kHeaderCount);
  const TEWIBufferSize size = std::max(FBufferSize, kSmallestBuffer);
  while (FBufferCount < wanted && !failed) {
    const auto index = static_cast<std::size_t>(FBufferCount);
    FBufferData[index] = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
    WAVEHDR& header = FHeaders[index];
    header.lpData = FBufferData[index].get();
    header.dwBufferLength = static_cast<DWORD>(size);
    header.dwFlags = 0;
    header.lpNext = nullptr;
    header.reserved = 0;
    failed = waveInPrepareHeader(FHandle, &header, kHeaderSize) != MMSYSERR_NOERROR;
    if (failed) {
      header.lpData = nullptr;
      FBufferData[index].reset();
    } else {
      ++FBufferCount;
      failed = waveInAddBuffer(FHandle, &header, kHeaderSize) != MMSYSERR_NOERROR;
    }
  }
}

bool TEnhWaveIn::Holds(const WAVEHDR* header) const {
  for (int i = 0; i < FBufferCount; ++i) {
    if (&FHeaders[static_cast<std::size_t>(i)] == header) {
      return true;
    }
  }
  return false;
}

void TEnhWaveIn::DeliverBuffer(WAVEHDR* header) {
  if (!Holds(header)) {
    return;
  }
  // Back to the device, unless the handler closed the component meanwhile.
  const auto giveBack = [this, header] {
    if (Holds(header) && waveInPrepareHeader(FHandle, header, kHeaderSize) == MMSYSERR_NOERROR) {
      waveInAddBuffer(FHandle, header, kHeaderSize);
    }
  };
  const auto recorded = static_cast<std::int32_t>(header->dwBytesRecorded);
  if (recorded > 0 && FOnData) {
    try {
      FOnData(this, header->lpData, recorded);
    } catch (...) {
      // The failure is reported, but recording must not silently stop.
      giveBack();
      throw;
    }
  }
  giveBack();
}
