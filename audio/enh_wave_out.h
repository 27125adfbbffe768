#pragma once

#include "audio/enh_wave_types.h"
#include "classlib/component.h"
#include "classlib/hidden_window.h"

// Plays blocks on a wave output device: Write copies a block, links the copy to
// the pending list and hands it to the device; a block leaves the list when
// the device reports it done.
class TEnhWaveOut : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int channels READ channels WRITE Setchannels)
  Q_PROPERTY(int samples READ samples WRITE Setsamples)
  Q_PROPERTY(int SampleBits READ SampleBits WRITE SetSampleBits)
  Q_PROPERTY(EnhWave::TEWDev device READ device WRITE Setdevice)
  Q_PROPERTY(int DeviceID READ DeviceID)

 public:
  explicit TEnhWaveOut(TComponent* owner);
  ~TEnhWaveOut() override;

  // Opens the device; true when it is open.
  bool Open();
  // Copies `size` bytes and queues them for playback, an empty block too;
  // true while blocks are pending. A negative size queues nothing, and a
  // block the device refuses is freed at once.
  bool Write(const char* data, int size);
  // Stops playback, frees every pending block, closes the device.
  void Close();

  // The settings are read at the next open.
  int channels() const { return FChannels; }
  void Setchannels(int value) { FChannels = value; }
  int samples() const { return FSamples; }
  void Setsamples(int value) { FSamples = value; }
  int SampleBits() const { return FSampleBits; }
  void SetSampleBits(int value) { FSampleBits = value; }
  TEWDev device() const { return FDevice; }
  void Setdevice(TEWDev value) { FDevice = value; }
  int DeviceID() const { return static_cast<int>(FHandle); }

  bool Opened() const { return FOpened; }
  bool Playing() const { return FPlaying; }
  // The oldest pending block; the next ones follow through dwUser.
  const WAVEHDR* Pending() const { return FPending; }

  const TNotifyEvent& OnOpen() const { return FOnOpen; }
  void SetOnOpen(TNotifyEvent event) { FOnOpen = std::move(event); }
  const TNotifyEvent& OnDone() const { return FOnDone; }
  void SetOnDone(TNotifyEvent event) { FOnDone = std::move(event); }
  const TNotifyEvent& OnClose() const { return FOnClose; }
  void SetOnClose(TNotifyEvent event) { FOnClose = std::move(event); }

  // The hidden window's message handler.
  void WndProc(TMessage& message);

 private:
  void ReleaseHeader(WAVEHDR* header);

  int FChannels = 1;
  int FSamples = 8000;
  int FSampleBits = 8;
  TEWDev FDevice = wvMapper;
  const HWND FWindowHandle;
  HWAVEOUT FHandle = 0;
  bool FOpened = false;
  bool FPlaying = false;
  WAVEHDR* FPending = nullptr;
  TNotifyEvent FOnOpen;
  TNotifyEvent FOnDone;
  TNotifyEvent FOnClose;
};
