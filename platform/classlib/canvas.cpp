/*
 * Draws straight into the 32-bit pixels of the picture that RequireSurface supplies. Each drawing
 * call fetches the surface anew, shifts canvas coordinates by its origin, limits the work to its
 * clip and then passes the affected area, in picture coordinates, to Changed. StretchDraw and
 * CopyRect both end in Blit, which does the scaling. The clip lying inside the picture is what
 * keeps writes within its memory.
 */
#include "classlib/canvas.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "classlib/bitmap.h"

namespace {

constexpr QRgb kRgbMask = 0x00FFFFFF;

QRgb* Line(QImage& image, int y) {
  return reinterpret_cast<QRgb*>(image.scanLine(y));
}

const QRgb* ConstLine(const QImage& image, int y) {
  return reinterpret_cast<const QRgb*>(image.constScanLine(y));
}

// The source position of the `i`-th of `destLength` pixels when `sourceLength`
// pixels are spread over them: each destination pixel takes the source pixel
// under its centre.
int SourceOffset(int i, int destLength, int sourceLength) {
  // Doubling both sides puts the half-pixel centre in whole numbers, and 64 bits keep the product
  // from overflowing. Spreading 2 pixels over 4 gives 0, 0, 1, 1; shrinking 4 to 2 takes pixels 1
  // and 3.
  return static_cast<int>((2 * std::int64_t{i} + 1) * sourceLength /
                          (2 * std::int64_t{destLength}));
}

}  // namespace

void TCanvas::FillRect(const TRect& rect) {
  const Surface surface = RequireSurface();
  if (FBrush.Style() == bsClear) {
    return;
  }
  const QRect area = rect.ToQRect().translated(surface.origin) & surface.clip;
  if (area.isEmpty()) {
    return;
  }
  const QRgb fill = ColorToQRgb(FBrush.Color());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    QRgb* line = Line(*surface.image, y);
    // QRect's right and bottom edges are inclusive, hence the + 1 for the end of the range.
    std::fill(line + area.left(), line + area.right() + 1, fill);
  }
  Changed(area);
}

void TCanvas::FloodFill(int x, int y, TColor color, TFillStyle style) {
  const Surface surface = RequireSurface();
  const QPoint start = QPoint(x, y) + surface.origin;
  if (FBrush.Style() == bsClear || !surface.clip.contains(start)) {
    return;
  }
  QImage& image = *surface.image;
  const QRect& clip = surface.clip;
  // The top byte is masked off here and in inArea, so pixels match on red, green and blue alone.
  const QRgb key = ColorToQRgb(color) & kRgbMask;
  const QRgb fill = ColorToQRgb(FBrush.Color());
  auto inArea = [&](QPoint p) {
    const bool isKey = (ConstLine(image, p.y())[p.x()] & kRgbMask) == key;
    return style == fsSurface ? isKey : !isKey;
  };
  if (!inArea(start)) {
    return;
  }

  // Each pixel is taken once, so a fill colour equal to the key cannot loop.
  std::vector<bool> taken(static_cast<std::size_t>(clip.width()) *
                          static_cast<std::size_t>(clip.height()));
  auto take = [&](QPoint p) {
    // The index counts row by row from the clip's corner: with a clip 10 wide starting at (5, 2),
    // point (7, 3) gives 1 * 10 + 2 = 12.
    const auto index =
        static_cast<std::size_t>(p.y() - clip.top()) * static_cast<std::size_t>(clip.width()) +
        static_cast<std::size_t>(p.x() - clip.left());
    if (taken[index]) {
      return false;
    }
    taken[index] = true;
    return true;
  };
  QRect changed;
  std::vector<QPoint> pending{start};
  // Pixels are marked when queued, not when filled, so none is queued twice and the list cannot
  // outgrow the clip.
  take(start);
  while (!pending.empty()) {
    const QPoint p = pending.back();
    pending.pop_back();
    Line(image, p.y())[p.x()] = fill;
    changed |= QRect(p, p);
    for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
      const QPoint next = p + step;
      if (clip.contains(next) && inArea(next) && take(next)) {
        pending.push_back(next);
      }
    }
  }
  Changed(changed);
}

void TCanvas::StretchDraw(const TRect& rect, const TBitmap& graphic) {
  const QImage& picture = graphic.Image();
  Blit(rect, picture, picture.rect());
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
  const Surface from = source.RequireSurface();
  Blit(dest, *from.image, sourceRect.ToQRect().translated(from.origin));
}

void TCanvas::Blit(const TRect& dest, const QImage& source, const QRect& sourceRect) {
  const Surface surface = RequireSurface();
  const QRect target = dest.ToQRect().translated(surface.origin);
  const QRect area = target & surface.clip;
  if (area.isEmpty() || sourceRect.isEmpty() || source.isNull()) {
    return;
  }
  // A copy within one picture reads what it had before the copy began.
  const QImage from = (&source == surface.image) ? source.copy() : source;
  QImage& image = *surface.image;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    // The offset counts from the target's top, not the clipped area's, so clipping does not shift
    // the scaling. With a target top of -10, height 20 and 10 source rows, y = 0 is row 10 of the
    // target and reads source row 5.
    const int sy =
        sourceRect.top() + SourceOffset(y - target.top(), target.height(), sourceRect.height());
    if (sy < 0 || sy >= from.height()) {
      continue;
    }
    const QRgb* in = ConstLine(from, sy);
    QRgb* out = Line(image, y);
    for (int x = area.left(); x <= area.right(); ++x) {
      const int sx =
          sourceRect.left() + SourceOffset(x - target.left(), target.width(), sourceRect.width());
      if (sx >= 0 && sx < from.width()) {
        out[x] = in[sx];
      }
    }
  }
  Changed(area);
}

TColor TCanvas::Pixels(int x, int y) {
  const Surface surface = RequireSurface();
  const QPoint at = QPoint(x, y) + surface.origin;
  if (!surface.clip.contains(at)) {
    return -1;
  }
  return QRgbToColor(ConstLine(*surface.image, at.y())[at.x()]);
}
