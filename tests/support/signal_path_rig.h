#pragma once

#include "audio/enh_wave_in.h"
#include "audio/enh_wave_out.h"
#include "classlib/component.h"
#include "engine/spectral_inverter.h"

// The program's signal path without its window: a wave input at 11025 Hz,
// 16 bits, three buffers of 1024 bytes, feeding the inverter, which plays
// through a wave output; the settings stand in for the track bars.
class SignalPathRig : public TObject, public InverterHost {
 public:
  SignalPathRig() : waveIn(new TEnhWaveIn(&form)), waveOut(new TEnhWaveOut(&form)) {
    waveIn->Setsamples(11025);
    waveIn->SetSampleBits(16);
    waveIn->SetMaxBuffers(3);
    waveIn->SetBufferSize(1024);
    waveIn->SetOnOpen(TNotifyEvent(this, &SignalPathRig::InitNSP));
    waveIn->SetOnData(TEWDataEvent(this, &SignalPathRig::WaveInData));
    waveOut->Setsamples(11025);
    waveOut->SetSampleBits(16);
    SetRate(4200);
  }

  void Open() {
    waveIn->Open();
    waveOut->Open();
  }
  void Close() {
    inverter.InvOn = false;
    inverter.HPFOn = false;
    waveOut->Close();
    waveIn->Close();
  }
  void SetRate(int position) {
    rate = position;
    inverter.InvIndex = static_cast<std::int16_t>(position / 5);
  }

  void InitNSP(TObject* /*sender*/) { inverter.InitNSP(); }
  void WaveInData(TObject* /*sender*/, char* data, int size) { inverter.WaveInData(data, size); }

  int RatePosition() const override { return rate; }
  int HPFRatePosition() const override { return hpf; }
  int InputBufferSize() const override { return waveIn->BufferSize(); }
  void PlayBlock(char* data, int size) override { waveOut->Write(data, size); }

  int rate = 4200;
  int hpf = 100;
  TComponent form{nullptr};
  TEnhWaveIn* waveIn;
  TEnhWaveOut* waveOut;
  SpectralInverter inverter{*this};
};
