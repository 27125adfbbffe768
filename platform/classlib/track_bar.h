#pragma once

#include <QObject>

#include "classlib/controls.h"

class QSlider;

namespace ComCtrls {
Q_NAMESPACE

enum TTrackBarOrientation { trHorizontal, trVertical };
Q_ENUM_NS(TTrackBarOrientation)

// Which side the tick marks are on.
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
Q_ENUM_NS(TTickMark)

enum TTickStyle { tsNone, tsAuto, tsManual };
Q_ENUM_NS(TTickStyle)

}  // namespace ComCtrls

using ComCtrls::TTickMark;
using ComCtrls::TTickStyle;
using ComCtrls::TTrackBarOrientation;
using enum ComCtrls::TTickMark;
using enum ComCtrls::TTickStyle;
using enum ComCtrls::TTrackBarOrientation;

// A slider with a thumb the user moves by mouse or keyboard (arrow keys by
// LineSize, page keys by PageSize), on the toolkit's own slider. OnChange is
// raised after each move the user makes, never for a write from the program.
class TTrackBar : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(bool ParentShowHint READ ParentShowHint WRITE SetParentShowHint)
  Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
  Q_PROPERTY(int Min READ Min WRITE SetMin)
  Q_PROPERTY(int Max READ Max WRITE SetMax)
  Q_PROPERTY(int Position READ Position WRITE SetPosition)
  Q_PROPERTY(ComCtrls::TTrackBarOrientation Orientation READ Orientation WRITE SetOrientation)
  Q_PROPERTY(int Frequency READ Frequency WRITE SetFrequency)
  Q_PROPERTY(int SelStart READ SelStart WRITE SetSelStart)
  Q_PROPERTY(int SelEnd READ SelEnd WRITE SetSelEnd)
  Q_PROPERTY(ComCtrls::TTickMark TickMarks READ TickMarks WRITE SetTickMarks)
  Q_PROPERTY(ComCtrls::TTickStyle TickStyle READ TickStyle WRITE SetTickStyle)
  Q_PROPERTY(int LineSize READ LineSize WRITE SetLineSize)
  Q_PROPERTY(int PageSize READ PageSize WRITE SetPageSize)

 public:
  explicit TTrackBar(TComponent* owner);

  using TControl::SetShowHint;
  using TControl::ShowHint;

  int Min() const;
  void SetMin(int value);
  int Max() const;
  void SetMax(int value);
  int Position() const;
  void SetPosition(int value);
  TTrackBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TTrackBarOrientation value);
  int Frequency() const;
  void SetFrequency(int value);
  // The selection range is kept but not drawn: the toolkit's slider has none.
  int SelStart() const { return FSelStart; }
  void SetSelStart(int value) { FSelStart = value; }
  int SelEnd() const { return FSelEnd; }
  void SetSelEnd(int value) { FSelEnd = value; }
  TTickMark TickMarks() const { return FTickMarks; }
  void SetTickMarks(TTickMark value);
  TTickStyle TickStyle() const { return FTickStyle; }
  void SetTickStyle(TTickStyle value);
  int LineSize() const;
  void SetLineSize(int value);
  int PageSize() const;
  void SetPageSize(int value);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent event) { FOnChange = std::move(event); }

  // The toolkit's slider, for tests that drive it like a user.
  QSlider* Slider() const { return FSlider; }

 protected:
  // The toolkit's slider shows the hint.
  void HintChanged() override;

 private:
  void UpdateTicks();
  void UserMoved();

  QSlider* FSlider;
  TTrackBarOrientation FOrientation = trHorizontal;
  int FSelStart = 0;
  int FSelEnd = 0;
  TTickMark FTickMarks = tmBottomRight;
  TTickStyle FTickStyle = tsAuto;
  TNotifyEvent FOnChange;
};
