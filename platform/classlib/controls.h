#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "classlib/bound_method.h"
#include "classlib/canvas.h"
#include "classlib/component.h"
#include "classlib/graphics.h"

class QPainter;
class QWidget;
class TWinControl;
class TControlCanvas;
class ControlWidget;
class TFont;

// A mouse pointer shape; the standard ones are negative numbers.
using TCursor = std::int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

// Something on screen with a place in its parent window, in the parent's
// client coordinates. What a control shows it draws through a canvas; the
// windowed parent keeps the surface all its controls are drawn on.
class TControl : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int Left READ Left WRITE SetLeft)
  Q_PROPERTY(int Top READ Top WRITE SetTop)
  Q_PROPERTY(int Width READ Width WRITE SetWidth)
  Q_PROPERTY(int Height READ Height WRITE SetHeight)
  Q_PROPERTY(TCursor Cursor READ Cursor WRITE SetCursor)
  Q_PROPERTY(QString Hint READ Hint WRITE SetHint)

 public:
  explicit TControl(TComponent* owner);
  // Leaves the parent first.
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  // Leaves the old parent's list of controls and joins the end of the new
  // one's (the top of its controls); null leaves without joining.
  virtual void SetParent(TWinControl* parent);

  int Left() const { return FLeft; }
  void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
  int Top() const { return FTop; }
  void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
  int Width() const { return FWidth; }
  void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
  int Height() const { return FHeight; }
  void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
  // A change repaints what the control covered and now covers, at the next
  // paint cycle.
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  TRect ClientRect() const { return Rect(0, 0, FWidth, FHeight); }

  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor value) { FCursor = value; }
  const QString& Hint() const { return FHint; }
  void SetHint(const QString& value) {
    FHint = value;
    HintChanged();
  }
  // Whether ShowHint follows the parent's; a control that sets its own
  // ShowHint stores False here. Kept as stored; published by the controls
  // that have it.
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool value) { FParentShowHint = value; }

  // Has the control painted at the next paint cycle.
  virtual void Invalidate();
  // Paints the control now: its parent's face under it, then the control.
  virtual void Repaint();
  // Paints now whatever waits to be painted in the control's window.
  virtual void Update();

 protected:
  // With ShowHint on, Hint shows while the pointer rests on the control.
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool value) {
    FShowHint = value;
    HintChanged();
  }
  // After each write of Hint or ShowHint: for a control whose hint the
  // toolkit shows itself.
  virtual void HintChanged() {}

  // Raised when the left button is pressed on the control and released over
  // it; the second press of a double click gives none.
  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent event) { FOnClick = std::move(event); }
  virtual void Click();

  // The mouse pointer came onto, or left, the control (`control` null), or a
  // control inside it reports so (`control` that one). Either way the parent is
  // told, with this control as the one concerned.
  virtual void CMMouseEnter(TControl* control);
  virtual void CMMouseLeave(TControl* control);

  // A canvas on the control's area of its window's surface, as a graphic
  // control's; a windowed control's draws on its own surface.
  std::unique_ptr<TCanvas> CreateControlCanvas();
  // Draws with Qt's painter where the control's canvas draws, origin at the
  // control's top-left corner and clipped alike: for what a canvas cannot
  // draw, such as text.
  void PaintWithPainter(const std::function<void(QPainter&)>& paint);

 private:
  friend class TWinControl;
  friend class TControlCanvas;

  // The window whose surface the control's canvas draws on, and where the
  // canvas's origin lies on it. Raises EInvalidOperation without one.
  virtual TWinControl* CanvasWindow();
  virtual QPoint CanvasOrigin() const { return QPoint(FLeft, FTop); }
  virtual void BoundsChanged(const TRect& old);

  TWinControl* FParent = nullptr;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  TCursor FCursor = crDefault;
  QString FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  bool FClicked = false;  // the left button went down on the control, not as a double click
  TNotifyEvent FOnClick;
};

// A control without a window of its own: it draws on its parent's surface,
// inside its own bounds, and takes its mouse input from the parent.
class TGraphicControl : public TControl {
  Q_OBJECT

 public:
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;

 protected:
  // Draws on the parent's surface, origin at the control's top-left corner,
  // clipped to the control; raises EInvalidOperation without a parent.
  TCanvas& Canvas();
  // Draws the whole control; the parent calls it whenever the control's area
  // is painted.
  virtual void Paint() {}

 private:
  friend class TWinControl;

  std::unique_ptr<TCanvas> FCanvas;
};

// A control with a window of its own (a Qt widget) and the surface that the
// window shows: the window paints its face and then its graphic controls onto
// the surface, and what a graphic control draws at once goes onto the surface
// straight away, to be shown at the window's next flush. It holds the other
// controls whose parent it is and destroys them with itself.
class TWinControl : public TControl {
  Q_OBJECT
  Q_PROPERTY(int TabOrder READ TabOrder WRITE SetTabOrder)

 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  QWidget* Widget() const;

  // The control's place when the keyboard focus moves on with Tab, among the
  // windowed controls of its parent; the window puts them in order when it is
  // loaded. -1: after those with a place.
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int value) { FTabOrder = value; }

  void SetParent(TWinControl* parent) override;
  void Invalidate() override;
  void Repaint() override;
  void Update() override;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(static_cast<std::size_t>(index)); }
  // The topmost graphic control at `point` (client coordinates), or null.
  TControl* ControlAtPos(QPoint point) const;

  // The colour of the window's face.
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  // The font its labels draw in; null where the window has none of its own.
  virtual TFont* Font() const { return nullptr; }

  // What the window shows, one pixel a client pixel.
  const QImage& Surface() const { return FSurface; }

 protected:
  // Paints the window's face within `area` (client coordinates), under its
  // graphic controls. By default fills it with Color.
  virtual void PaintWindow(TCanvas& canvas, const TRect& area);

  // The size message: the window has taken a new size, which the control
  // already holds. It comes from the event loop; by default nothing more is
  // done.
  virtual void WMSize() {}

 private:
  friend class TControl;
  friend class TControlCanvas;
  friend class ControlWidget;

  TWinControl* CanvasWindow() override { return this; }
  QPoint CanvasOrigin() const override { return QPoint(0, 0); }
  void BoundsChanged(const TRect& old) override;

  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  void InvalidateRect(const QRect& rect);
  // Paints `rect` onto the surface now: the face, then the graphic controls.
  void PaintRect(const QRect& rect);
  void PaintInvalid();
  void FitSurface();
  // Has the window show `rect` of the surface at its next flush.
  void ShowSurface(const QRect& rect);
  QRect PaintClip(const QRect& rect) const;

  // Mouse input from the window, in client coordinates.
  void LeftButtonDown(QPoint point);
  void LeftButtonDoubleClick(QPoint point);
  void LeftButtonUp(QPoint point);
  void MouseMoved(QPoint point);
  void MouseLeftWindow();
  void HintRequested(QPoint point, QPoint globalPoint);
  void WidgetResized(int width, int height);

  ControlWidget* FWidget = nullptr;
  QImage FSurface;
  QRegion FInvalid;
  std::optional<QRect> FPaintClip;      // while the window paints, what it paints
  std::vector<TControl*> FControls;     // bottom first
  TControl* FCaptureControl = nullptr;  // takes the button release
  TControl* FMouseControl = nullptr;    // the pointer is on it
  TColor FColor = clBtnFace;
  int FTabOrder = -1;
  bool FDestroying = false;
};
