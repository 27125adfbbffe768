#pragma once

// Carriers in hertz and the window's points. A scrambler's carrier C sends a
// tone f to C - f. The engine at point P reflects about the position
// c = P div 5 of its 1024-point packed spectrum; with K = c - 512 a tone f
// comes out at K x 11025/1024 - f, so the point stands for the carrier
// K x 10.77 Hz. When K is odd the reflected bins change sign from one block of
// 512 samples to the next, and one tone comes out as two equal tones 10.77 Hz
// either side of C - f; a point with K even (P div 5 even) is clean.

// The points whose carriers are 0 Hz (P div 5 = 512) up to 5469 Hz (the
// window's highest point); below them K is negative and the band is lost.
inline constexpr int kLowestCarrierPoint = 2560;
inline constexpr int kHighestCarrierPoint = 5100;

// The carrier in hertz that a point stands for (negative below kLowestCarrierPoint).
double PointCarrier(int point);

// Whether a tone comes out of the point as one tone (P div 5 even).
bool IsCleanPoint(int point);

struct CarrierPoint {
  int point = kLowestCarrierPoint;  // clean, a multiple of 5
  double shiftHz = 0;               // carrier - PointCarrier(point): what is left to shift
};

// The clean point whose carrier is nearest to `carrierHz`, and the shift that
// remains (within half the clean points' spacing of 21.5 Hz, so |shift| <= 10.77
// Hz, for carriers from 0 to 5469 Hz; beyond them the end point and a larger shift).
CarrierPoint NearestCleanPoint(double carrierHz);
