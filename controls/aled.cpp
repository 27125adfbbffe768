/*
 * Shows a lamp by stretching one of two prepared images over the control, and blinks it by
 * flipping FPhase between them on a timer. Colour and style writers rebuild both images, while
 * Value and Blink choose the look and start or stop the timer. Paint redraws whatever FPhase
 * names, so a repaint in mid-blink keeps the current look. A timer is created only when Blink and
 * Value are both on, outside design mode.
 */
#include "controls/aled.h"

#include <utility>

#include "classlib/bmp_format.h"

namespace {

struct StyleLook {
  const char* picture;
  int width;
  int height;
};

// By TLEDStyle.
constexpr std::array<StyleLook, 6> kStyles{{
    {"ALEDSM", 16, 16},
    {"ALEDLG", 22, 22},
    {"ALEDSQSM", 16, 16},
    {"ALEDSQLG", 22, 22},
    {"ALEDVT", 14, 22},
    {"ALEDHZ", 22, 14},
}};

}  // namespace

TALed::TALed(TComponent* owner) : TGraphicControl(owner) {
  SetHeight(16);
  SetWidth(16);
  BuildBitmaps();
}

TALed::~TALed() {
  StopBlinking();
  FreeBitmaps();
}

void TALed::SetTrueColor(TColor value) {
  if (value == FTrueColor) {
    return;
  }
  // Off and on again: the look is drawn anew and a blink restarts lit.
  const bool blink = FBlink;
  if (blink) {
    SetBlink(false);
  }
  FTrueColor = value;
  BuildBitmaps();
  // For a steady lamp this returns at once, and the Repaint below is what shows the new colour.
  SetBlink(blink);
  Repaint();
}

void TALed::SetFalseColor(TColor value) {
  if (value == FFalseColor) {
    return;
  }
  const bool blink = FBlink;
  if (blink) {
    SetBlink(false);
  }
  FFalseColor = value;
  BuildBitmaps();
  SetBlink(blink);
  Repaint();
}

void TALed::SetBlink(bool value) {
  if (value == FBlink) {
    return;
  }
  // Settles the look by Value first, so a blink stopped in its unlit phase leaves a lamp that is
  // on lit.
  if (FValue) {
    ShowLit();
  } else {
    ShowUnlit();
  }
  FBlink = value;
  // With Value off, Blink is only remembered; SetValue(true) starts the timer later.
  if (FBlink && FValue) {
    StartBlinking();
  } else {
    StopBlinking();
  }
}

void TALed::SetValue(bool value) {
  if (value == FValue) {
    return;
  }
  FValue = value;
  if (FValue) {
    ShowLit();
    if (FBlink) {
      StartBlinking();
    }
  } else {
    StopBlinking();
    ShowUnlit();
  }
}

void TALed::SetInterval(int value) {
  FInterval = value;
  if (FTimer != nullptr) {
    FTimer->SetInterval(value);
  }
}

void TALed::SetLEDStyle(TLEDStyle value) {
  if (value == FLEDStyle) {
    return;
  }
  FLEDStyle = value;
  BuildBitmaps();
  Repaint();
}

void TALed::Paint() {
  DrawImage(FPhase);
}

void TALed::CMMouseEnter(TControl* control) {
  TGraphicControl::CMMouseEnter(control);
  if (FOnMouseEnter) {
    FOnMouseEnter(this);
  }
}

void TALed::CMMouseLeave(TControl* control) {
  TGraphicControl::CMMouseLeave(control);
  if (FOnMouseLeave) {
    FOnMouseLeave(this);
  }
}

void TALed::BuildBitmaps() {
  FreeBitmaps();
  FBitmaps[kLit] = std::make_unique<TBitmap>();
  FBitmaps[kUnlit] = std::make_unique<TBitmap>();
  // The enum value is the index, so kStyles must keep the order of TLEDStyle.
  const StyleLook& look = kStyles[FLEDStyle];
  SetWidth(look.width);
  SetHeight(look.height);
  // The lamp area is the lime region around the picture's centre.
  const std::array<TColor, 2> colors{FTrueColor, FFalseColor};
  for (std::size_t i = 0; i < FBitmaps.size(); ++i) {
    TBitmap& image = *FBitmaps[i];
    image.SetHandle(LoadBitmapResource(QString::fromLatin1(look.picture)));
    image.Canvas().Brush().SetColor(colors[i]);
    // The size has to be set before this, as the fill starts from the middle: (7, 11) for the 14 x
    // 22 bar.
    image.Canvas().FloodFill(Width() / 2, Height() / 2, clLime, fsSurface);
  }
}

void TALed::FreeBitmaps() {
  FBitmaps[kLit].reset();
  FBitmaps[kUnlit].reset();
}

void TALed::ShowLit() {
  // Drawing comes first, so if it throws, FPhase still names the previous look.
  DrawImage(kLit);
  FPhase = kLit;
}

void TALed::ShowUnlit() {
  DrawImage(kUnlit);
  FPhase = kUnlit;
}

void TALed::DrawImage(std::uint8_t index) {
  Canvas().StretchDraw(Rect(0, 0, Width(), Height()), *FBitmaps[index]);
}

void TALed::StartBlinking() {
  if (FTimer != nullptr || Designing()) {
    return;
  }
  // Starting from lit makes the first tick show the unlit image.
  FPhase = kLit;
  FTimer = new TTimer(this);
  FTimer->SetInterval(FInterval);
  FTimer->SetOnTimer(TNotifyEvent(this, &TALed::TimerTick));
}

void TALed::StopBlinking() {
  if (FTimer != nullptr) {
    // FTimer is already null when the delete runs, so StartBlinking can create a new timer
    // afterwards.
    delete std::exchange(FTimer, nullptr);
  }
}

void TALed::TimerTick(TObject* /*sender*/) {
  FPhase ^= 1;
  DrawImage(FPhase);
  // Last: the handler may free the timer that runs this tick, or the images.
  if (FOnTimer) {
    FOnTimer(this);
  }
}
