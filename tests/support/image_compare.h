/*
 * Gives a GoogleTest result, so a failed expectation prints where two pictures part.
 */
#pragma once

#include <gtest/gtest.h>

#include <QImage>

// Compares two pictures pixel by pixel, naming the first difference.
inline ::testing::AssertionResult SameImage(const QImage& actual, const QImage& expected) {
  // Sizes go first: the loops take their bounds from `actual` alone and would overrun a smaller
  // `expected`.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << "size " << actual.width() << " x " << actual.height() << ", expected "
           << expected.width() << " x " << expected.height();
  }
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      if (actual.pixel(x, y) != expected.pixel(x, y)) {
        // The coordinates are written before std::hex, so they stay decimal.
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << std::hex << actual.pixel(x, y)
               << ", expected " << expected.pixel(x, y);
      }
    }
  }
  return ::testing::AssertionSuccess();
}
