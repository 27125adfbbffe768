#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>

#include "classlib/graphics.h"
#include "classlib/panel.h"
#include "support/image_compare.h"

// The face a panel paints, caption aside: one-pixel rings from the edge inwards
// (outer bevel, border, inner bevel), then the interior in the panel's colour.
// On a bevel ring the top and left edges are light on a raised bevel and dark
// on a lowered one, the bottom and right edges the other way round; the
// bottom and right edges take the corners they share with the others, and
// the whole of a ring one pixel high or wide.
inline QImage PanelFace(int width, int height, TPanelBevel outer, TPanelBevel inner, int bevelWidth,
                        int borderWidth, TColor color) {
  const int outerRings = outer != bvNone ? bevelWidth : 0;
  const int innerRings = inner != bvNone ? bevelWidth : 0;
  QImage face(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int depth = std::min({x, y, width - 1 - x, height - 1 - y});
      TPanelBevel bevel = bvNone;
      if (depth < outerRings) {
        bevel = outer;
      } else if (depth >= outerRings + borderWidth &&
                 depth < outerRings + borderWidth + innerRings) {
        bevel = inner;
      }
      TColor pixel = color;
      if (bevel != bvNone) {
        const bool bottomRight = x == width - 1 - depth || y == height - 1 - depth;
        pixel = (bottomRight == (bevel == bvLowered)) ? clBtnHighlight : clBtnShadow;
      }
      face.setPixel(x, y, ColorToQRgb(pixel));
    }
  }
  return face;
}
