#include "app/scanfil1.h"

#include "classlib/application.h"
#include "classlib/exceptions.h"

TForm1* Form1 = nullptr;

namespace {

// The window's component of that name, of the field's class.
template <typename Component>
void Bind(TForm& form, Component*& field, const char* name) {
  field = dynamic_cast<Component*>(form.FindComponent(name));
  if (field == nullptr) {
    throw EComponentError(std::string("the window has no ") + name + " of its class");
  }
}

}  // namespace

const FormClasses& TForm1::DescriptionClasses() {
  static const FormClasses classes = [] {
    FormClasses known;
    known.Add<TEnhWaveIn>("TEnhWaveIn");
    known.Add<TEnhWaveOut>("TEnhWaveOut");
    known.Add<TALed>("TALed");
    known.Add<TLabel>("TLabel");
    known.Add<TTrackBar>("TTrackBar");
    known.Add<TLumDigital>("TLumDigital");
    known.AddEvent<TForm, TNotifyEvent>("OnCreate", &TForm::SetOnCreate);
    known.AddEvent<TForm, TCloseEvent>("OnClose", &TForm::SetOnClose);
    known.AddEvent<TALed, TNotifyEvent>("OnClick", &TALed::SetOnClick);
    known.AddEvent<TTrackBar, TNotifyEvent>("OnChange", &TTrackBar::SetOnChange);
    known.AddEvent<TEnhWaveIn, TNotifyEvent>("OnOpen", &TEnhWaveIn::SetOnOpen);
    known.AddEvent<TEnhWaveIn, TEWDataEvent>("OnData", &TEnhWaveIn::SetOnData);
    return known;
  }();
  return classes;
}

TForm1::TForm1(TComponent* owner) : TForm(owner) {}

std::any TForm1::MethodAddress(const QString& name) {
  if (name == "SwitchInv") {
    return TNotifyEvent(this, &TForm1::SwitchInv);
  }
  if (name == "SwitchHPF") {
    return TNotifyEvent(this, &TForm1::SwitchHPF);
  }
  if (name == "WaveInData") {
    return TEWDataEvent(this, &TForm1::WaveInData);
  }
  if (name == "InitNSP") {
    return TNotifyEvent(this, &TForm1::InitNSP);
  }
  if (name == "FormCreate") {
    return TNotifyEvent(this, &TForm1::FormCreate);
  }
  if (name == "ChangeRate") {
    return TNotifyEvent(this, &TForm1::ChangeRate);
  }
  if (name == "ChangeHPFRate") {
    return TNotifyEvent(this, &TForm1::ChangeHPFRate);
  }
  if (name == "FormEnd") {
    return TCloseEvent(this, &TForm1::FormEnd);
  }
  return {};
}

void TForm1::Loaded() {
  TForm::Loaded();
  Bind(*this, WaveIn, "WaveIn");
  Bind(*this, WaveOut, "WaveOut");
  Bind(*this, InvLED, "InvLED");
  Bind(*this, Label2, "Label2");
  Bind(*this, Rate, "Rate");
  Bind(*this, HPFLed, "HPFLed");
  Bind(*this, RateDisp, "RateDisp");
  Bind(*this, HPFDisp, "HPFDisp");
  Bind(*this, HPFRate, "HPFRate");
  Bind(*this, Label1, "Label1");
  Bind(*this, Label3, "Label3");
}

void TForm1::SwitchInv(TObject* /*Sender*/) {
  if (!FInverter.InvOn) {
    InvLED->SetValue(true);
    FInverter.InvOn = true;
    HPFLed->SetValue(FInverter.HPFOn);
  } else {
    InvLED->SetValue(false);
    FInverter.InvOn = false;
    HPFLed->SetValue(false);  // the high-pass is remembered, not shown
  }
}

void TForm1::SwitchHPF(TObject* /*Sender*/) {
  if (!FInverter.InvOn) {
    return;
  }
  if (!FInverter.HPFOn) {
    HPFLed->SetValue(true);
    FInverter.HPFOn = true;
  } else {
    HPFLed->SetValue(false);
    FInverter.HPFOn = false;
  }
}

void TForm1::WaveInData(TObject* /*sender*/, char* data, int size) {
  FInverter.WaveInData(data, size);
}

void TForm1::InitNSP(TObject* /*Sender*/) {
  FInverter.InitNSP();
}

void TForm1::FormCreate(TObject* Sender) {
  FInverter.InvOn = false;
  FInverter.HPFOn = false;
  WaveIn->Open();
  WaveOut->Open();
  RateDisp->SetValue(Rate->Position());
  ChangeRate(Sender);
}

void TForm1::ChangeRate(TObject* /*Sender*/) {
  RateDisp->SetValue(Rate->Position());
  FInverter.InvIndex = static_cast<std::int16_t>(Rate->Position() / 5);
}

void TForm1::ChangeHPFRate(TObject* /*Sender*/) {
  HPFDisp->SetValue(HPFRate->Position());
}

void TForm1::FormEnd(TObject* /*Sender*/, TCloseAction& /*Action*/) {
  FInverter.InvOn = false;
  FInverter.HPFOn = false;
  WaveOut->Close();
  WaveIn->Close();
  if (Application != nullptr) {
    Application->Terminate();
  }
}
