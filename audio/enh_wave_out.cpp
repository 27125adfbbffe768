#include "audio/enh_wave_out.h"

#include <cstring>
#include <memory>

#include "wave/wave_api.h"

namespace {

constexpr UINT kHeaderSize = sizeof(WAVEHDR);

WAVEHDR* Next(const WAVEHDR* header) {
  return reinterpret_cast<WAVEHDR*>(header->dwUser);
}

DWORD_PTR Link(WAVEHDR* header) {
  return reinterpret_cast<DWORD_PTR>(header);
}

}  // namespace

TEnhWaveOut::TEnhWaveOut(TComponent* owner)
    : TComponent(owner), FWindowHandle(AllocateHWnd(TWndMethod(this, &TEnhWaveOut::WndProc))) {}

TEnhWaveOut::~TEnhWaveOut() {
  Close();
  DeallocateHWnd(FWindowHandle);
}

bool TEnhWaveOut::Open() {
  const WAVEFORMATEX format = WaveFormat(FChannels, FSamples, FSampleBits);
  FOpened = waveOutOpen(&FHandle, WaveDeviceNumber(FDevice), &format, FWindowHandle, 0,
                        CALLBACK_WINDOW) == MMSYSERR_NOERROR;
  return FOpened;
}

bool TEnhWaveOut::Write(const char* data, int size) {
  if (size < 0) {
    return FPlaying;  // no such block
  }
  // An empty block is queued too: the device gives it back like any other.
  auto header = std::make_unique<WAVEHDR>();
  header->dwBufferLength = static_cast<DWORD>(size);
  header->dwFlags = 0;
  header->dwUser = 0;
  auto block = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
  if (size > 0) {  // `data` may be null when there is nothing to copy
    std::memcpy(block.get(), data, static_cast<std::size_t>(size));
  }
  header->lpData = block.release();

  WAVEHDR* added = header.release();
  if (FPending == nullptr) {
    FPending = added;
  } else {
    WAVEHDR* last = FPending;
    while (Next(last) != nullptr) {
      last = Next(last);
    }
    last->dwUser = Link(added);
  }
  const bool accepted = waveOutPrepareHeader(FHandle, added, kHeaderSize) == MMSYSERR_NOERROR &&
                        waveOutWrite(FHandle, added, kHeaderSize) == MMSYSERR_NOERROR;
  if (!accepted) {
    // No done notification will come for it: it must not wait in the list.
    ReleaseHeader(added);
  }
  FPlaying = FPending != nullptr;
  return FPlaying;
}

void TEnhWaveOut::Close() {
  if (FPlaying) {
    // After the reset the device holds no block, so they may be freed.
    waveOutReset(FHandle);
    FPlaying = false;
  }
  if (FOpened) {
    while (FPending != nullptr) {
      ReleaseHeader(FPending);
    }
    FOpened = waveOutClose(FHandle) != MMSYSERR_NOERROR;
  }
}

void TEnhWaveOut::WndProc(TMessage& message) {
  switch (message.Msg) {
    case MM_WOM_OPEN:
      if (FOnOpen) {
        FOnOpen(this);
      }
      break;
    case MM_WOM_DONE:
      // A block of an earlier open may share its address with a block of this
      // one: only the current device's notifications release anything.
      ReleaseHeader(message.WParam == FHandle ? reinterpret_cast<WAVEHDR*>(message.LParam)
                                              : nullptr);
      if (FOnDone) {
        FOnDone(this);
      }
      break;
    case MM_WOM_CLOSE:
      if (FOnClose) {
        FOnClose(this);
      }
      break;
    default:
      message.Result = DefWindowProcA(FWindowHandle, message.Msg, message.WParam, message.LParam);
  }
}

void TEnhWaveOut::ReleaseHeader(WAVEHDR* header) {
  // Addresses only: a header is not read before it is found in the list.
  WAVEHDR* previous = nullptr;
  WAVEHDR* found = header != nullptr ? FPending : nullptr;
  while (found != nullptr && found != header) {
    previous = found;
    found = Next(found);
  }
  if (found != nullptr) {
    waveOutUnprepareHeader(FHandle, found, kHeaderSize);
    if (previous == nullptr) {
      FPending = Next(found);
    } else {
      previous->dwUser = found->dwUser;
    }
    delete[] found->lpData;
    delete found;
  }
  FPlaying = FPending != nullptr;
}
