#include "cli/carrier.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPositionsPerPoint = 5;
constexpr int kMirrorPosition = 512;       // c where K is 0
constexpr double kBinHz = 11025.0 / 1024;  // one step of K
constexpr double kHighestPair = 254;       // K / 2 at kHighestCarrierPoint

}  // namespace

double PointCarrier(int point) {
  return (point / kPositionsPerPoint - kMirrorPosition) * kBinHz;
}

bool IsCleanPoint(int point) {
  return (point / kPositionsPerPoint) % 2 == 0;
}

CarrierPoint NearestCleanPoint(double carrierHz) {
  // Clean positions are every other one: round the carrier to an even K.
  const double pairs = std::round(carrierHz / (2 * kBinHz));
  const double held = std::isnan(pairs) ? 0 : std::clamp(pairs, 0.0, kHighestPair);
  const int point = (kMirrorPosition + 2 * static_cast<int>(held)) * kPositionsPerPoint;
  return {point, carrierHz - PointCarrier(point)};
}
