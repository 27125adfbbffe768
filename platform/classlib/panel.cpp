/*
 * Paints a bevelled face with a centred caption and asks for a repaint whenever something it shows
 * changes. Paint works on one rectangle that each frame shrinks in turn, so the order of the Bevel
 * and Frame calls is the order of the layers from the edge inwards. Whatever rectangle is left
 * becomes the interior for the fill and the caption.
 */
#include "classlib/panel.h"

#include <QColor>
#include <QPainter>

namespace {

bool IsEmpty(const TRect& rect) {
  return rect.Left >= rect.Right || rect.Top >= rect.Bottom;
}

// Draws `width` one-pixel rings inside `rect`, top and left edges in
// `topLeft`, bottom and right edges in `bottomRight`, and leaves `rect` as the
// area inside them. A ring that no longer fits ends the frame.
void Frame(TCanvas& canvas, TRect& rect, TColor topLeft, TColor bottomRight, int width) {
  for (int ring = 0; ring < width && !IsEmpty(rect); ++ring) {
    // The edges are copied first because `rect` is replaced at the end of the pass. With 3 x 3
    // pixels and a width of 5, the rings see 3 x 3, then 1 x 1, then Left 2 against Right 1, which
    // stops the loop after two.
    const auto [left, top, right, bottom] = rect;
    canvas.Brush().SetColor(topLeft);
    // Top and left strips stop one pixel short, so the top right and bottom left corners take the
    // `bottomRight` colour.
    canvas.FillRect(Rect(left, top, right - 1, top + 1));
    canvas.FillRect(Rect(left, top, left + 1, bottom - 1));
    canvas.Brush().SetColor(bottomRight);
    canvas.FillRect(Rect(right - 1, top, right, bottom));
    canvas.FillRect(Rect(left, bottom - 1, right, bottom));
    rect = Rect(left + 1, top + 1, right - 1, bottom - 1);
  }
}

void Bevel(TCanvas& canvas, TRect& rect, TPanelBevel bevel, int width) {
  if (bevel == bvLowered) {
    Frame(canvas, rect, clBtnShadow, clBtnHighlight, width);
  } else if (bevel == bvRaised) {
    Frame(canvas, rect, clBtnHighlight, clBtnShadow, width);
  }
}

}  // namespace

TPanel::TPanel(TComponent* owner) : TCustomControl(owner), FFont(std::make_unique<TFont>()) {
  // SetFont requests no repaint itself; it relies on this event.
  FFont->SetOnChange(TNotifyEvent(this, &TPanel::FontChanged));
  SetBounds(Left(), Top(), 185, 41);
}

TPanel::~TPanel() = default;

void TPanel::SetBevelInner(TPanelBevel value) {
  if (value != FBevelInner) {
    FBevelInner = value;
    Invalidate();
  }
}

void TPanel::SetBevelOuter(TPanelBevel value) {
  if (value != FBevelOuter) {
    FBevelOuter = value;
    Invalidate();
  }
}

void TPanel::SetBevelWidth(int value) {
  if (value != FBevelWidth) {
    FBevelWidth = value;
    Invalidate();
  }
}

void TPanel::SetBorderWidth(int value) {
  if (value != FBorderWidth) {
    FBorderWidth = value;
    Invalidate();
  }
}

void TPanel::SetCaption(const QString& value) {
  if (value != FCaption) {
    FCaption = value;
    Invalidate();
  }
}

void TPanel::SetFont(const TFont* value) {
  if (value != nullptr) {
    FFont->Assign(*value);
  }
}

void TPanel::FontChanged(TObject* /*sender*/) {
  Invalidate();
}

void TPanel::Paint() {
  TCanvas& canvas = Canvas();
  TRect rect = ClientRect();
  Bevel(canvas, rect, FBevelOuter, FBevelWidth);
  Frame(canvas, rect, Color(), Color(), FBorderWidth);
  Bevel(canvas, rect, FBevelInner, FBevelWidth);
  // Frames wider than the panel leave no interior, and a rectangle turned
  // inside out would still be filled.
  if (IsEmpty(rect)) {
    return;
  }
  canvas.Brush().SetColor(Color());
  canvas.FillRect(rect);
  if (FCaption.isEmpty()) {
    return;
  }
  PaintWithPainter([&](QPainter& painter) {
    const QRect interior = rect.ToQRect();
    // A centred caption larger than the interior would otherwise run over the frames. Intersecting
    // keeps any clip the painter already has.
    painter.setClipRect(interior, Qt::IntersectClip);
    painter.setFont(FFont->ToQFont());
    painter.setPen(QColor::fromRgb(ColorToQRgb(FFont->Color())));
    painter.drawText(interior, Qt::AlignCenter, FCaption);
  });
}

void TPanel::WMSize() {
  TCustomControl::WMSize();
  if (Loading()) {
    return;
  }
  Invalidate();
  if (FOnResize) {
    FOnResize(this);
  }
}
