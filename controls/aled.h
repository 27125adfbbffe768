#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <memory>

#include "classlib/bitmap.h"
#include "classlib/bound_method.h"
#include "classlib/controls.h"
#include "classlib/graphics.h"
#include "classlib/timer.h"

namespace ALed {
Q_NAMESPACE

// The lamp's shape and size; each has its own picture.
enum TLEDStyle : std::uint8_t {
  LEDSmall,       // "ALEDSM", round, 16 x 16
  LEDLarge,       // "ALEDLG", round, 22 x 22
  LEDSqSmall,     // "ALEDSQSM", square, 16 x 16
  LEDSqLarge,     // "ALEDSQLG", square, 22 x 22
  LEDVertical,    // "ALEDVT", upright bar, 14 x 22
  LEDHorizontal,  // "ALEDHZ", lying bar, 22 x 14
};
Q_ENUM_NS(TLEDStyle)

}  // namespace ALed

using ALed::TLEDStyle;
using enum ALed::TLEDStyle;

// A signal lamp, lit (lamp area in TrueColor) or unlit (in FalseColor), that
// can blink. Its pictures paint the lamp area lime; the lamp fills that area of
// two copies with its two colours once, and showing, switching and blinking
// then only copy one of the two ready images onto the screen. A click does
// nothing to the lamp; its owner uses OnClick to make it a switch.
//
// Writers act only on a change (Interval on every write) and show their
// effect at once. Showing at once needs a parent: without one a write that
// shows a look raises EInvalidOperation.
class TALed : public TGraphicControl {
  Q_OBJECT
  Q_PROPERTY(TColor TrueColor READ TrueColor WRITE SetTrueColor)
  Q_PROPERTY(TColor FalseColor READ FalseColor WRITE SetFalseColor)
  Q_PROPERTY(bool Blink READ Blink WRITE SetBlink)
  Q_PROPERTY(bool Value READ Value WRITE SetValue)
  Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
  Q_PROPERTY(ALed::TLEDStyle LEDStyle READ LEDStyle WRITE SetLEDStyle)
  Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)

 public:
  // A new lamp is 16 x 16, LEDSmall, unlit and steady.
  explicit TALed(TComponent* owner);
  ~TALed() override;

  // A new colour makes both images anew and sets the style's size; a lamp
  // that blinks starts its cycle afresh, lit.
  TColor TrueColor() const { return FTrueColor; }
  void SetTrueColor(TColor value);
  TColor FalseColor() const { return FFalseColor; }
  void SetFalseColor(TColor value);

  // While Value is on, alternate the lit and unlit look.
  bool Blink() const { return FBlink; }
  void SetBlink(bool value);

  // Lamp on (lit, or blinking from lit) or off (unlit).
  bool Value() const { return FValue; }
  void SetValue(bool value);

  // Milliseconds between two blink changes. A running blink takes a different
  // value at once and starts its period afresh, and goes on undisturbed by an
  // equal one; 0 or less holds the look it shows.
  int Interval() const { return FInterval; }
  void SetInterval(int value);

  // A new style makes both images anew and sets its size; a blink goes on in
  // its phase.
  TLEDStyle LEDStyle() const { return FLEDStyle; }
  void SetLEDStyle(TLEDStyle value);

  using TControl::OnClick;
  using TControl::SetOnClick;
  using TControl::SetShowHint;
  using TControl::ShowHint;

  // Raised after each blink change, once the new look shows. The handler may
  // write any property, stopping or replacing the blink it is called from.
  const TNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent event) { FOnTimer = std::move(event); }
  const TNotifyEvent& OnMouseEnter() const { return FOnMouseEnter; }
  void SetOnMouseEnter(TNotifyEvent event) { FOnMouseEnter = std::move(event); }
  const TNotifyEvent& OnMouseLeave() const { return FOnMouseLeave; }
  void SetOnMouseLeave(TNotifyEvent event) { FOnMouseLeave = std::move(event); }

 protected:
  void Paint() override;
  void CMMouseEnter(TControl* control) override;
  void CMMouseLeave(TControl* control) override;

 private:
  static constexpr std::uint8_t kLit = 0;
  static constexpr std::uint8_t kUnlit = 1;

  void BuildBitmaps();
  void FreeBitmaps();
  void ShowLit();
  void ShowUnlit();
  // Draws the image FBitmaps[index] over the whole control, at once.
  void DrawImage(std::uint8_t index);
  void StartBlinking();
  void StopBlinking();
  void TimerTick(TObject* sender);

  TColor FTrueColor = clLime;
  TColor FFalseColor = clSilver;
  bool FBlink = true;
  bool FValue = false;
  std::int32_t FInterval = 1000;
  TLEDStyle FLEDStyle = LEDSmall;
  std::array<std::unique_ptr<TBitmap>, 2> FBitmaps;  // lit, unlit
  std::uint8_t FPhase = kUnlit;                      // the image on show
  TTimer* FTimer = nullptr;                          // owned (as a component) while the lamp blinks
  TNotifyEvent FOnTimer;
  TNotifyEvent FOnMouseEnter;
  TNotifyEvent FOnMouseLeave;
};
