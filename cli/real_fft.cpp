/*
 * Computes the spectrum of a real signal: the constructor allocates both buffers and plans over
 * them, and each Forward reruns that plan on what the input buffer holds.
 */
#include "cli/real_fft.h"

#include <new>
#include <stdexcept>

RealFft::RealFft(int size) : size_(size) {
  if (size < 2 || size % 2 != 0) {
    throw std::invalid_argument("real transform: the size must be even and at least 2");
  }
  const auto count = static_cast<std::size_t>(size);
  input_.reset(static_cast<float*>(fftwf_malloc(sizeof(float) * count)));
  // A real input's spectrum is conjugate-symmetric, so count / 2 + 1 bins suffice: 513 for a size
  // of 1024.
  output_.reset(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (count / 2 + 1))));
  if (!input_ || !output_) {
    throw std::bad_alloc();
  }
  plan_.reset(fftwf_plan_dft_r2c_1d(size, input_.get(), output_.get(), FFTW_ESTIMATE));
  if (!plan_) {
    throw std::runtime_error("real transform: FFTW made no plan");
  }
}

std::span<const std::complex<float>> RealFft::Forward() {
  fftwf_execute(plan_.get());
  // fftwf_complex is two floats, as std::complex<float> is laid out.
  return {reinterpret_cast<const std::complex<float>*>(output_.get()),
          static_cast<std::size_t>(size_ / 2 + 1)};
}
