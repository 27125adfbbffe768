#include "nsp/real_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kHalf = RealFft::kHalf;
constexpr int kQuarter = kHalf / 2;  // pairs (k, 512 - k) of the split step

// One radix-4 decimation-in-frequency pass of a Stockham FFT. x holds kStride interleaved
// sequences of length kLen (element p of sequence q at q + kStride * p); each becomes four
// sequences of length kLen / 4, written to y so that the last pass leaves the spectrum in
// natural order. tw holds w^p, w^2p, w^3p (w = e^{-2 pi i / kLen}) as six arrays: re, im.
template <int kLen, int kStride>
void Radix4Pass(const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
                float* __restrict yi, const float* __restrict tw) {
  constexpr int kM = kLen / 4;
  const float* __restrict w1r = tw;
  const float* __restrict w1i = tw + kM;
  const float* __restrict w2r = tw + 2 * kM;
  const float* __restrict w2i = tw + 3 * kM;
  const float* __restrict w3r = tw + 4 * kM;
  const float* __restrict w3i = tw + 5 * kM;
  for (int p = 0; p < kM; ++p) {
    for (int q = 0; q < kStride; ++q) {
      const int in = q + kStride * p;
      const float a0r = xr[in], a0i = xi[in];
      const float a1r = xr[in + kStride * kM], a1i = xi[in + kStride * kM];
      const float a2r = xr[in + 2 * kStride * kM], a2i = xi[in + 2 * kStride * kM];
      const float a3r = xr[in + 3 * kStride * kM], a3i = xi[in + 3 * kStride * kM];

      const float b0r = a0r + a2r, b0i = a0i + a2i;
      const float b1r = a0r - a2r, b1i = a0i - a2i;
      const float b2r = a1r + a3r, b2i = a1i + a3i;
      const float b3r = a1i - a3i, b3i = a3r - a1r;  // -i (a1 - a3)

      const float c1r = b1r + b3r, c1i = b1i + b3i;
      const float c2r = b0r - b2r, c2i = b0i - b2i;
      const float c3r = b1r - b3r, c3i = b1i - b3i;

      const int out = q + kStride * 4 * p;
      yr[out] = b0r + b2r;
      yi[out] = b0i + b2i;
      yr[out + kStride] = c1r * w1r[p] - c1i * w1i[p];
      yi[out + kStride] = c1r * w1i[p] + c1i * w1r[p];
      yr[out + 2 * kStride] = c2r * w2r[p] - c2i * w2i[p];
      yi[out + 2 * kStride] = c2r * w2i[p] + c2i * w2r[p];
      yr[out + 3 * kStride] = c3r * w3r[p] - c3i * w3i[p];
      yi[out + 3 * kStride] = c3r * w3i[p] + c3i * w3r[p];
    }
  }
}

// The closing pass: kStride sequences of length 8, each transformed whole (radix 2 then radix 4,
// with the inner twiddles 1, (1 - i) / sqrt 2, -i, -(1 + i) / sqrt 2 written out).
template <int kStride>
void Radix8LastPass(const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
                    float* __restrict yi) {
  constexpr float kHalfSqrt2 = 0.70710678118654752f;
  for (int q = 0; q < kStride; ++q) {
    const float a0r = xr[q], a0i = xi[q];
    const float a1r = xr[q + kStride], a1i = xi[q + kStride];
    const float a2r = xr[q + 2 * kStride], a2i = xi[q + 2 * kStride];
    const float a3r = xr[q + 3 * kStride], a3i = xi[q + 3 * kStride];
    const float a4r = xr[q + 4 * kStride], a4i = xi[q + 4 * kStride];
    const float a5r = xr[q + 5 * kStride], a5i = xi[q + 5 * kStride];
    const float a6r = xr[q + 6 * kStride], a6i = xi[q + 6 * kStride];
    const float a7r = xr[q + 7 * kStride], a7i = xi[q + 7 * kStride];
    // b = a[j] + a[j + 4] feeds the even outputs, c = (a[j] - a[j + 4]) w8^j the odd ones.
    const float b0r = a0r + a4r, b0i = a0i + a4i;
    const float b1r = a1r + a5r, b1i = a1i + a5i;
    const float b2r = a2r + a6r, b2i = a2i + a6i;
    const float b3r = a3r + a7r, b3i = a3i + a7i;
    const float c0r = a0r - a4r, c0i = a0i - a4i;
    const float d1r = a1r - a5r, d1i = a1i - a5i;
    const float c1r = kHalfSqrt2 * (d1r + d1i), c1i = kHalfSqrt2 * (d1i - d1r);
    const float c2r = a2i - a6i, c2i = a6r - a2r;
    const float d3r = a3r - a7r, d3i = a3i - a7i;
    const float c3r = kHalfSqrt2 * (d3i - d3r), c3i = -kHalfSqrt2 * (d3r + d3i);

    // Two 4-point DFTs: v -> (v0 + v2) +- (v1 + v3), (v0 - v2) +- -i (v1 - v3).
    const float e0r = b0r + b2r, e0i = b0i + b2i, e1r = b0r - b2r, e1i = b0i - b2i;
    const float e2r = b1r + b3r, e2i = b1i + b3i, e3r = b1i - b3i, e3i = b3r - b1r;
    const float f0r = c0r + c2r, f0i = c0i + c2i, f1r = c0r - c2r, f1i = c0i - c2i;
    const float f2r = c1r + c3r, f2i = c1i + c3i, f3r = c1i - c3i, f3i = c3r - c1r;
    yr[q] = e0r + e2r;
    yi[q] = e0i + e2i;
    yr[q + kStride] = f0r + f2r;
    yi[q + kStride] = f0i + f2i;
    yr[q + 2 * kStride] = e1r + e3r;
    yi[q + 2 * kStride] = e1i + e3i;
    yr[q + 3 * kStride] = f1r + f3r;
    yi[q + 3 * kStride] = f1i + f3i;
    yr[q + 4 * kStride] = e0r - e2r;
    yi[q + 4 * kStride] = e0i - e2i;
    yr[q + 5 * kStride] = f0r - f2r;
    yi[q + 5 * kStride] = f0i - f2i;
    yr[q + 6 * kStride] = e1r - e3r;
    yi[q + 6 * kStride] = e1i - e3i;
    yr[q + 7 * kStride] = f1r - f3r;
    yi[q + 7 * kStride] = f1i - f3i;
  }
}

// From Z = FFT(z) to the spectrum X of the real frame, bins 0..512. With E and O the spectra of
// the even and odd samples, E[k] = (Z[k] + conj Z[512-k]) / 2, O[k] = (Z[k] - conj Z[512-k]) / 2i,
// X[k] = E[k] + W^k O[k] and X[512-k] = conj(E[k] - W^k O[k]), W = e^{-2 pi i / 1024}.
// z[512] must repeat z[0]; then k = 0 (bins 0 and 512) needs no case of its own.
void SplitSpectrum(const float* __restrict zr, const float* __restrict zi,
                   const float* __restrict wr, const float* __restrict wi, float* __restrict xr,
                   float* __restrict xi) {
  for (int k = 0; k < kQuarter; ++k) {
    const float cr = zr[kHalf - k], ci = -zi[kHalf - k];
    const float er = 0.5f * (zr[k] + cr), ei = 0.5f * (zi[k] + ci);
    const float o_r = 0.5f * (zi[k] - ci), oi = 0.5f * (cr - zr[k]);
    const float tr = wr[k] * o_r - wi[k] * oi;
    const float ti = wr[k] * oi + wi[k] * o_r;
    xr[k] = er + tr;
    xi[k] = ei + ti;
    xr[kHalf - k] = er - tr;
    xi[kHalf - k] = ti - ei;
  }
  xr[kQuarter] = zr[kQuarter];
  xi[kQuarter] = -zi[kQuarter];
}

// The mirror of SplitSpectrum: Z[k] = (X[k] + conj X[512-k]) + i conj(W^k) (X[k] - conj X[512-k])
// is twice the packed spectrum, and IFFT(Z) (unnormalised, 512 points) is 1024 times the frame,
// as the unnormalised real inverse wants. Bins 0 and 512 count with their real parts only.
// zr and zi need room for 513 points.
void MergeSpectrum(const float* __restrict xr, const float* __restrict xi,
                   const float* __restrict wr, const float* __restrict wi, float* __restrict zr,
                   float* __restrict zi) {
  for (int k = 0; k < kQuarter; ++k) {
    const float cr = xr[kHalf - k], ci = -xi[kHalf - k];
    const float sr = xr[k] + cr, si = xi[k] + ci;
    const float dr = xr[k] - cr, di = xi[k] - ci;
    const float ur = wr[k] * dr + wi[k] * di;
    const float ui = wr[k] * di - wi[k] * dr;
    zr[k] = sr - ui;
    zi[k] = si + ur;
    zr[kHalf - k] = sr + ui;  // k = 0 lands on the spare point 512, unused
    zi[kHalf - k] = ur - si;
  }
  zr[0] = xr[0] + xr[kHalf];
  zi[0] = xr[0] - xr[kHalf];
  zr[kQuarter] = 2.0f * xr[kQuarter];
  zi[kQuarter] = -2.0f * xi[kQuarter];
}

}  // namespace

const RealFft& RealFft::Instance() {
  static const RealFft fft;  // C++ guarantees one thread builds it and the others wait
  return fft;
}

RealFft::RealFft() {
  // Twiddles in double, rounded once to float, so their error does not grow with the angle.
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  float* tw = pass_twiddles_;
  for (int len = kHalf; len >= 32; len /= 4) {
    const int m = len / 4;
    for (int u = 1; u <= 3; ++u) {
      for (int p = 0; p < m; ++p) {
        const double angle = -kTwoPi * u * p / len;
        tw[(2 * u - 2) * m + p] = static_cast<float>(std::cos(angle));
        tw[(2 * u - 1) * m + p] = static_cast<float>(std::sin(angle));
      }
    }
    tw += 6 * m;
  }
  for (int k = 0; k < kQuarter; ++k) {
    const double angle = -kTwoPi * k / kSize;
    split_re_[k] = static_cast<float>(std::cos(angle));
    split_im_[k] = static_cast<float>(std::sin(angle));
  }
}

// 512-point complex FFT, unnormalised, e^{-i}: in place in x, with y as scratch.
// 512 = 4 * 4 * 4 * 8: three radix-4 passes and a radix-8 one.
void RealFft::Fft512(float* xr, float* xi, float* yr, float* yi) const {
  const float* tw = pass_twiddles_;
  Radix4Pass<512, 1>(xr, xi, yr, yi, tw);
  tw += 6 * 128;
  Radix4Pass<128, 4>(yr, yi, xr, xi, tw);
  tw += 6 * 32;
  Radix4Pass<32, 16>(xr, xi, yr, yi, tw);
  Radix8LastPass<64>(yr, yi, xr, xi);
}

void RealFft::Forward(const std::int16_t* x, float* re, float* im, Workspace& ws) const {
  // z[n] = x[2n] + i x[2n+1]: the real frame as half as many complex points.
  SplitInt16Pairs(x, 1.0f, ws.ar, ws.ai, kHalf);
  Fft512(ws.ar, ws.ai, ws.br, ws.bi);
  ws.ar[kHalf] = ws.ar[0];
  ws.ai[kHalf] = ws.ai[0];
  SplitSpectrum(ws.ar, ws.ai, split_re_, split_im_, re, im);
}

void RealFft::Inverse(const float* re, const float* im, std::int16_t* x, Workspace& ws) const {
  // Swapped, so that the forward FFT computes the inverse one.
  MergeSpectrum(re, im, split_re_, split_im_, ws.ai, ws.ar);
  Fft512(ws.ar, ws.ai, ws.br, ws.bi);
  JoinInt16Pairs(ws.ai, ws.ar, 1.0f, x, kHalf);
}

// Kept out of line: inlined with a constant count, GCC 12 takes the tail loop
// that the vector loop leaves empty for one that overflows, and says so.
[[gnu::noinline]] void SplitInt16Pairs(const std::int16_t* in, float scale, float* first,
                                       float* second, int pairs) {
  int k = 0;
#if defined(__SSE2__)
  const __m128 vscale = _mm_set1_ps(scale);
  for (; k + 4 <= pairs; k += 4) {
    // Four pairs, one per 32-bit lane: the first value in the low half, the second in the high.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
    const __m128i lo = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    const __m128i hi = _mm_srai_epi32(v, 16);
    _mm_storeu_ps(first + k, _mm_mul_ps(_mm_cvtepi32_ps(lo), vscale));
    _mm_storeu_ps(second + k, _mm_mul_ps(_mm_cvtepi32_ps(hi), vscale));
  }
#endif
  // The pairs the vector loop left, if any.
  for (; k < pairs; ++k) {
    first[k] = static_cast<float>(in[2 * k]) * scale;
    second[k] = static_cast<float>(in[2 * k + 1]) * scale;
  }
}

// Out of line for the same reason as SplitInt16Pairs.
[[gnu::noinline]] void JoinInt16Pairs(const float* first, const float* second, float scale,
                                      std::int16_t* out, int pairs) {
  int k = 0;
#if defined(__SSE2__)
  // The conversion rounds to nearest in the default rounding mode and turns anything beyond the
  // 32-bit range into INT_MIN, so values are capped above first; the pack saturates the rest.
  const __m128 vscale = _mm_set1_ps(scale);
  const __m128 cap = _mm_set1_ps(32767.0f);
  for (; k + 4 <= pairs; k += 4) {
    const __m128 a = _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(first + k), vscale), cap);
    const __m128 b = _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(second + k), vscale), cap);
    const __m128i ai = _mm_cvtps_epi32(a);
    const __m128i bi = _mm_cvtps_epi32(b);
    const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(ai, bi), _mm_unpackhi_epi32(ai, bi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), packed);
  }
#endif
  const auto saturate = [](float v) {
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f));
  };
  for (; k < pairs; ++k) {
    out[2 * k] = saturate(first[k] * scale);
    out[2 * k + 1] = saturate(second[k] * scale);
  }
}
