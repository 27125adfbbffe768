#pragma once

#include <array>
#include <memory>

#include "audio/enh_wave_types.h"
#include "classlib/component.h"
#include "classlib/hidden_window.h"

// Records from a wave input device into a ring of buffers and hands every
// buffer the device returns to OnData, then gives it straight back.
class TEnhWaveIn : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int channels READ channels WRITE Setchannels)
  Q_PROPERTY(int samples READ samples WRITE Setsamples)
  Q_PROPERTY(int SampleBits READ SampleBits WRITE SetSampleBits)
  Q_PROPERTY(TEWIBuffers MaxBuffers READ MaxBuffers WRITE SetMaxBuffers)
  Q_PROPERTY(TEWIBufferSize BufferSize READ BufferSize WRITE SetBufferSize)
  Q_PROPERTY(EnhWave::TEWDev device READ device WRITE Setdevice)
  Q_PROPERTY(int DeviceID READ DeviceID)

 public:
  explicit TEnhWaveIn(TComponent* owner);
  ~TEnhWaveIn() override;

  // Opens the device and starts recording; true when both succeeded.
  bool Open();
  // Stops recording, takes the buffers back and frees them, closes the device.
  void Close();

  // The settings are read at the next open (the buffers' at the open
  // notification); a device already open is not affected.
  int channels() const { return FChannels; }
  void Setchannels(int value) { FChannels = value; }
  int samples() const { return FSamples; }
  void Setsamples(int value) { FSamples = value; }
  int SampleBits() const { return FSampleBits; }
  void SetSampleBits(int value) { FSampleBits = value; }
  TEWIBuffers MaxBuffers() const { return FMaxBuffers; }
  void SetMaxBuffers(TEWIBuffers value) { FMaxBuffers = value; }
  TEWIBufferSize BufferSize() const { return FBufferSize; }
  void SetBufferSize(TEWIBufferSize value) { FBufferSize = value; }
  TEWDev device() const { return FDevice; }
  void Setdevice(TEWDev value) { FDevice = value; }
  int DeviceID() const { return static_cast<int>(FHandle); }

  bool Opened() const { return FOpened; }
  bool Started() const { return FStarted; }
  int BufferCount() const { return FBufferCount; }
  const WAVEHDR& Header(int index) const { return FHeaders.at(static_cast<std::size_t>(index)); }

  const TNotifyEvent& OnOpen() const { return FOnOpen; }
  void SetOnOpen(TNotifyEvent event) { FOnOpen = std::move(event); }
  const TEWDataEvent& OnData() const { return FOnData; }
  void SetOnData(TEWDataEvent event) { FOnData = std::move(event); }
  const TNotifyEvent& OnClose() const { return FOnClose; }
  void SetOnClose(TNotifyEvent event) { FOnClose = std::move(event); }

  // The hidden window's message handler.
  void WndProc(TMessage& message);

 private:
  static constexpr int kHeaderCount = 9;

  void QueueBuffers();
  void DeliverBuffer(WAVEHDR* header);
  bool Holds(const WAVEHDR* header) const;

  int FChannels = 1;
  int FSamples = 8000;
  int FSampleBits = 8;
  TEWIBuffers FMaxBuffers = 2;
  TEWIBufferSize FBufferSize = 2048;
  TEWDev FDevice = wvMapper;
  const HWND FWindowHandle;
  HWAVEIN FHandle = 0;
  bool FOpened = false;
  bool FStarted = false;
  int FBufferCount = 0;
  std::array<WAVEHDR, kHeaderCount> FHeaders{};
  // What FHeaders[i].lpData points to, for the first FBufferCount headers.
  std::array<std::unique_ptr<char[]>, kHeaderCount> FBufferData;
  TNotifyEvent FOnOpen;
  TEWDataEvent FOnData;
  TNotifyEvent FOnClose;
};
