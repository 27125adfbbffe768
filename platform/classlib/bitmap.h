#pragma once

#include <QByteArrayView>
#include <QImage>
#include <memory>

#include "classlib/canvas.h"
#include "classlib/component.h"

// A picture that owns its pixels, in the screen's format, with a canvas to draw
// on it. A new bitmap is empty: 0 x 0, and its canvas draws nothing.
class TBitmap : public TObject {
 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }
  bool Empty() const { return FImage.isNull(); }

  // Takes a loaded picture as the bitmap's own, as a bitmap handle is given to
  // it; what the bitmap showed before is dropped.
  void SetHandle(QImage picture);

  // Becomes a copy of `source`'s picture, which stays the caller's; assigning
  // nothing (null) empties the bitmap.
  void Assign(const TBitmap* source);

  // Reads a BMP file (see bmp_format.h); raises EInvalidGraphic for data it
  // cannot read and then keeps its picture.
  void LoadFromBmp(QByteArrayView file);

  TCanvas& Canvas();

  const QImage& Image() const { return FImage; }

 private:
  class BitmapCanvas;

  QImage FImage;
  std::unique_ptr<BitmapCanvas> FCanvas;
};
