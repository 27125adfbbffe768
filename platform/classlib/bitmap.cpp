/*
 * Holds one picture and lends out a canvas that draws on its pixels. Loaded pictures pass through
 * SetHandle, which converts them to the 32-bit format the canvas code addresses as QRgb. The
 * canvas refers back to the bitmap, so it follows a replaced picture.
 */
#include "classlib/bitmap.h"

#include <utility>

#include "classlib/bmp_format.h"

// Draws on the bitmap's own pixels.
class TBitmap::BitmapCanvas final : public TCanvas {
 public:
  explicit BitmapCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

 protected:
  Surface RequireSurface() override {
    return Surface{&bitmap_.FImage, QPoint(0, 0), bitmap_.FImage.rect()};
  }

 private:
  TBitmap& bitmap_;
};

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() = default;

void TBitmap::SetHandle(QImage picture) {
  if (!picture.isNull() && picture.format() != QImage::Format_RGB32) {
    picture = picture.convertToFormat(QImage::Format_RGB32);
  }
  FImage = std::move(picture);
}

void TBitmap::Assign(const TBitmap* source) {
  if (source == this) {
    return;
  }
  // Pictures share their pixels until one of them is drawn on.
  FImage = source != nullptr ? source->FImage : QImage();
}

void TBitmap::LoadFromBmp(QByteArrayView file) {
  // Decoding throws before SetHandle runs, so a failed load leaves FImage untouched.
  SetHandle(DecodeBmpFile(file));
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<BitmapCanvas>(*this);
  }
  return *FCanvas;
}
