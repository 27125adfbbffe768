#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>

#include "classlib/graphics.h"

class TBitmap;

enum TBrushStyle : std::uint8_t { bsSolid, bsClear };

// How FloodFill finds its area: fsSurface fills the pixels of the given colour
// connected to the start point, fsBorder those up to a border of that colour.
enum TFillStyle : std::uint8_t { fsSurface, fsBorder };

// What a canvas fills with.
class TBrush {
 public:
  TColor Color() const { return FColor; }
  // A colour written makes the brush solid.
  void SetColor(TColor color) {
    FColor = color;
    FStyle = bsSolid;
  }
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle style) { FStyle = style; }

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

// Drawing on a picture: a bitmap's own pixels, or a control's area of its
// window's surface. Coordinates are the canvas's own, (0, 0) at its top-left;
// nothing is drawn outside the canvas's clip rectangle nor read outside the
// pictures. Colours are copied as they are, with no smoothing and nothing
// transparent.
class TCanvas {
 public:
  TCanvas() = default;
  virtual ~TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush& Brush() { return FBrush; }

  // Fills the rectangle with the brush; a clear brush fills nothing.
  void FillRect(const TRect& rect);

  // Fills, with the brush, the area around (x, y) that `style` describes,
  // through edge neighbours. Nothing is filled when the start point is outside
  // the canvas or not of that area.
  void FloodFill(int x, int y, TColor color, TFillStyle style);

  // Copies the whole picture onto `rect`, stretched or shrunk to fit by
  // repeating or dropping pixels (one to one at the picture's own size).
  void StretchDraw(const TRect& rect, const TBitmap& graphic);

  // Copies `sourceRect` of `source` onto `dest`: one to one when both have the
  // same size, stretched otherwise. Source pixels outside the source's picture
  // are left out; the destination keeps what it had there.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

  // The colour at (x, y), or -1 outside the canvas.
  TColor Pixels(int x, int y);

 protected:
  // The picture a canvas works on, where the canvas's origin lies in it and
  // the part of it the canvas may draw on (always inside the picture).
  struct Surface {
    QImage* image = nullptr;
    QPoint origin;
    QRect clip;
  };

  // Raises when the canvas has nothing to draw on.
  virtual Surface RequireSurface() = 0;
  // Called after drawing with the part of the picture that changed.
  virtual void Changed(const QRect& /*imageRect*/) {}

 private:
  // Copies `sourceRect` of `source` (picture coordinates) onto `dest` (canvas
  // coordinates).
  void Blit(const TRect& dest, const QImage& source, const QRect& sourceRect);

  TBrush FBrush;
};
