#pragma once

#include <cstdint>

// A real FFT of 1024 points in float, the core of the 16-bit transforms in nsp.h.
//
// The frame is packed as 512 complex points (even samples real, odd samples imaginary), put
// through a 512-point Stockham FFT (three radix-4 passes and a radix-8 one, with no
// bit-reversal pass), and split into the spectrum of the real frame. The inverse mirrors it.
// Data is kept as separate real and imaginary arrays so that every pass is a plain loop over
// contiguous floats that the compiler vectorises.
//
// All tables are built by the constructor; the transforms only read them, so one instance
// serves every thread. Scratch memory comes from the caller (a Workspace), never the heap.
class RealFft {
 public:
  static constexpr int kOrder = 10;
  static constexpr int kSize = 1 << kOrder;  // real samples in a frame
  static constexpr int kHalf = kSize / 2;    // complex points of the inner FFT
  static constexpr int kBins = kHalf + 1;    // bins 0..512 carry the whole spectrum

  // Scratch of one call. 8 KiB: small enough for the stack, so concurrent calls never share it.
  // One spare point past kHalf holds a copy of point 0 for the split into the real spectrum.
  struct Workspace {
    static constexpr int kLength = kHalf + 16;  // keeps each array 64-byte aligned
    alignas(64) float ar[kLength];
    alignas(64) float ai[kLength];
    alignas(64) float br[kLength];
    alignas(64) float bi[kLength];
  };

  // The tables, built on first use in a thread-safe way.
  static const RealFft& Instance();

  RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  // X[k] = sum_n x[n] e^{-2 pi i k n / 1024} for k = 0..512, into re[0..512] and im[0..512].
  void Forward(const std::int16_t* x, float* re, float* im, Workspace& ws) const;

  // x[n] = sum_{k=0..1023} X[k] e^{+2 pi i k n / 1024}, unnormalised (a Forward then an Inverse
  // gives the frame times 1024), where X[1024 - k] = conj(X[k]), rounded to nearest and
  // saturated to 16 bits. Reads re/im[0..512] and treats im[0] and im[512] as zero whatever they
  // hold.
  void Inverse(const float* re, const float* im, std::int16_t* x, Workspace& ws) const;

 private:
  // Per radix-4 pass: the twiddles w^p, w^2p, w^3p as six arrays (re, im) of its quarter length.
  static constexpr int kPassTwiddles = 6 * (128 + 32 + 8);

  void Fft512(float* xr, float* xi, float* yr, float* yi) const;

  alignas(64) float pass_twiddles_[kPassTwiddles];
  // e^{-2 pi i k / 1024} for k = 0..255, which splits the packed spectrum into the real one.
  alignas(64) float split_re_[kHalf / 2];
  alignas(64) float split_im_[kHalf / 2];
};

// Conversions between 16-bit pairs, as in a frame (even and odd samples) or a CCS spectrum (real
// and imaginary parts), and the two float arrays the transform works on. SSE2 where there is one.

// first[k] = in[2k] * scale, second[k] = in[2k + 1] * scale for k < pairs.
void SplitInt16Pairs(const std::int16_t* in, float scale, float* first, float* second, int pairs);

// out[2k] = first[k] * scale, out[2k + 1] = second[k] * scale for k < pairs, rounded to nearest
// (ties to even) and saturated to -32768..32767.
void JoinInt16Pairs(const float* first, const float* second, float scale, std::int16_t* out,
                    int pairs);
