#pragma once

#include <QString>
#include <any>

#include "audio/enh_wave_in.h"
#include "audio/enh_wave_out.h"
#include "classlib/form.h"
#include "classlib/label.h"
#include "classlib/track_bar.h"
#include "controls/aled.h"
#include "controls/lumdigi.h"
#include "engine/spectral_inverter.h"

// The main window: the "Invert" and "HPF" lamp switches, the point of
// inversion and the high-pass cut-off on their track bars and readouts, and
// the wave input and output with the inverter between them.
class TForm1 : public TForm, public InverterHost {
  Q_OBJECT

 public:
  static inline const QString kDescription = "Form1";
  // The classes and events the window's description names.
  static const FormClasses& DescriptionClasses();

  explicit TForm1(TComponent* owner);

  // The window's components, bound by name when the description is read.
  TEnhWaveIn* WaveIn = nullptr;
  TEnhWaveOut* WaveOut = nullptr;
  TALed* InvLED = nullptr;
  TLabel* Label2 = nullptr;
  TTrackBar* Rate = nullptr;
  TALed* HPFLed = nullptr;
  TLumDigital* RateDisp = nullptr;
  TLumDigital* HPFDisp = nullptr;
  TTrackBar* HPFRate = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label3 = nullptr;

  void SwitchInv(TObject* Sender);
  void SwitchHPF(TObject* Sender);
  void WaveInData(TObject* sender, char* data, int size);
  void InitNSP(TObject* Sender);
  void FormCreate(TObject* Sender);
  void ChangeRate(TObject* Sender);
  void ChangeHPFRate(TObject* Sender);
  void FormEnd(TObject* Sender, TCloseAction& Action);

  std::any MethodAddress(const QString& name) override;

  // The inverter's switches, setting and buffers.
  SpectralInverter& Inverter() { return FInverter; }

  int RatePosition() const override { return Rate->Position(); }
  int HPFRatePosition() const override { return HPFRate->Position(); }
  int InputBufferSize() const override { return WaveIn->BufferSize(); }
  void PlayBlock(char* data, int size) override { WaveOut->Write(data, size); }

 protected:
  void Loaded() override;

 private:
  SpectralInverter FInverter{*this};
};

// The one main window, once the application has created it.
extern TForm1* Form1;
