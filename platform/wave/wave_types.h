#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "classlib/win_types.h"

// Waveform-audio records, handles, flags and result codes as the wave
// components pass and read them.

using MMRESULT = UINT;
using DWORD_PTR = std::uintptr_t;

// Device handles are numbers counted up from 1 across inputs and outputs, never
// reused within a run, so a notification from an earlier open is recognisable.
using HWAVEIN = std::uint32_t;
using HWAVEOUT = std::uint32_t;

// One buffer handed to a device. The device links queued buffers through
// lpNext, sets dwBytesRecorded and dwFlags; dwUser belongs to the caller.
struct WAVEHDR {
  char* lpData = nullptr;
  DWORD dwBufferLength = 0;
  DWORD dwBytesRecorded = 0;
  DWORD_PTR dwUser = 0;
  DWORD dwFlags = 0;
  DWORD dwLoops = 0;
  WAVEHDR* lpNext = nullptr;
  DWORD_PTR reserved = 0;
};

struct WAVEFORMATEX {
  WORD wFormatTag = 0;
  WORD nChannels = 0;
  DWORD nSamplesPerSec = 0;
  DWORD nAvgBytesPerSec = 0;
  WORD nBlockAlign = 0;
  WORD wBitsPerSample = 0;
  WORD cbSize = 0;
};

// The record of a PCM format: block size and byte rate follow from the rest,
// the block size in integer division.
inline WAVEFORMATEX PcmFormat(DWORD samplesPerSec, WORD bitsPerSample, WORD channels) {
  WAVEFORMATEX format;
  format.wFormatTag = 1;  // WAVE_FORMAT_PCM
  format.nChannels = channels;
  format.nSamplesPerSec = samplesPerSec;
  format.wBitsPerSample = bitsPerSample;
  format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * samplesPerSec;
  format.cbSize = 0;
  return format;
}

// The bytes of one frame of a format, at least one.
inline std::size_t FrameBytes(const WAVEFORMATEX& format) {
  return std::max<std::size_t>(format.nBlockAlign, 1);
}

// The byte every sample of silence is made of in a format: 8-bit PCM is
// unsigned, and its silence is the middle value.
inline unsigned char SilenceByte(const WAVEFORMATEX& format) {
  return format.wBitsPerSample == 8 ? 0x80 : 0;
}

// The bytes of the whole frames within `seconds` of a format, at least one
// frame; a duration of whole frames (a block) gives exactly those frames.
inline std::size_t BytesFor(const WAVEFORMATEX& format, double seconds) {
  const auto frames = static_cast<long long>(std::floor(seconds * format.nSamplesPerSec + 1e-6));
  return static_cast<std::size_t>(std::max(frames, 1LL)) * FrameBytes(format);
}

// The block sound moves in between a driver and its device: the most an
// output takes at once, the fragment an input is delivered in. About 46 ms at
// any rate, the span of a block of the program's own (512 frames at 11025 Hz):
// short enough for a live trip, long enough that a wake-up per block costs
// little.
inline constexpr double kDeliverySeconds = 512.0 / 11025.0;

// The frames of one delivery block at `rate` (frames a second), at least one.
inline std::size_t DeliveryFrames(double rate) {
  const auto frames = static_cast<long long>(std::floor(kDeliverySeconds * rate + 1e-6));
  return static_cast<std::size_t>(std::max(frames, 1LL));
}

// The bytes of one delivery block of a format.
inline std::size_t DeliveryBytes(const WAVEFORMATEX& format) {
  return DeliveryFrames(format.nSamplesPerSec) * FrameBytes(format);
}

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000u;

// dwFlags of a header.
inline constexpr DWORD WHDR_DONE = 0x01;      // the device has given it back
inline constexpr DWORD WHDR_PREPARED = 0x02;  // prepared for the device
inline constexpr DWORD WHDR_INQUEUE = 0x10;   // queued with the device

// Notifications posted to the callback window; wParam is the device handle,
// lParam the header's address for the data and done notifications.
inline constexpr UINT MM_WOM_OPEN = 0x3BB;
inline constexpr UINT MM_WOM_CLOSE = 0x3BC;
inline constexpr UINT MM_WOM_DONE = 0x3BD;
inline constexpr UINT MM_WIM_OPEN = 0x3BE;
inline constexpr UINT MM_WIM_CLOSE = 0x3BF;
inline constexpr UINT MM_WIM_DATA = 0x3C0;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
