#pragma once

// The 16-bit transforms of the signal-processing library the engine was written against: a real
// FFT of 1024 points (order 10) whose spectrum stays in 16 bits with a block exponent, and its
// inverse.
//
// Spectrum layout (CCS): 1026 values, the real and imaginary parts of bins 0..512 in turn:
// position 2k holds the real part of bin k, 2k + 1 its imaginary part. Bins 513..1023 are the
// conjugates of bins 511..1 and are not stored. Bins 0 and 512 are real.
//
// Signs and scaling, with s the block exponent:
//   forward  S[k] = round(X[k] / 2^s),  X[k] = sum_n x[n] e^{-2 pi i k n / 1024}
//   back     x[n] = round(2^s / 1024 * sum_{k=0..1023} S[k] e^{+2 pi i k n / 1024}), saturated
// The forward transform picks the smallest s >= 0 at which every rounded value fits in 16 bits,
// so a forward and back pair gives the frame back to within rounding, loud or quiet.
// Rounding is to nearest, ties to even.
//
// Only order 10 and scale mode 0 are supported; a call with any other order, scale mode or flags
// value, or with a null pointer, does nothing. The transforms may run on several threads at once.

// Values of `flags`.
inline constexpr int kFftCcsToReal = 1;      // nspwCcsFftNip: spectrum to frame
inline constexpr int kFftRealToCcs = 2;      // nspwRealFft: frame to spectrum, in place
inline constexpr int kFftPrepareTables = 4;  // nspwRealFft: build the tables now, touch no data

// The only `order`: frames of 2^10 = 1024 samples.
inline constexpr int kFftOrder = 10;
inline constexpr int kFftFrameLength = 1 << kFftOrder;
inline constexpr int kFftCcsLength = kFftFrameLength + 2;  // bins 0..512, re and im

// The only `scaleMode`: the spectrum carries a block exponent in *scaleFactor.
inline constexpr int kFftBlockExponent = 0;

// flags kFftPrepareTables: builds the tables (done on first use otherwise); changes no buffer.
// flags kFftRealToCcs: replaces samps[0..1023] by its spectrum in samps[0..1025] (so samps must
// hold 1026 values) and stores the block exponent in *scaleFactor.
void nspwRealFft(short* samps, int order, int flags, int scaleMode, int* scaleFactor);

// flags kFftCcsToReal: writes the frame of the spectrum src[0..1025], whose block exponent is
// *scaleFactor, to dst[0..1023]. The imaginary parts of bins 0 and 512 are taken as zero whatever
// src holds there. Values beyond the 16-bit range saturate to -32768 or 32767.
void nspwCcsFftNip(const short* src, short* dst, int order, int flags, int scaleMode,
                   int* scaleFactor);

// Sets dst[0..n-1] to zero; nothing for n <= 0.
void nspwbZero(short* dst, int n);
