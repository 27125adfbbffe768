#pragma once

#include <fftw3.h>

#include <complex>
#include <memory>
#include <span>
#include <type_traits>

// A forward real transform of one size on FFTW (single precision), planned
// once with an estimate (planning by measurement would cost more than the
// finder's whole run). FFTW's planner is not thread-safe: make these on one
// thread at a time.
class RealFft {
 public:
  explicit RealFft(int size);

  int Size() const { return size_; }
  // Where the next transform's `Size()` samples go.
  std::span<float> Input() { return {input_.get(), static_cast<std::size_t>(size_)}; }
  // Transforms what Input holds; returns bins 0 .. Size() / 2, valid until the
  // next call. Bin k is the sum of x[n] e^(-2 pi i k n / Size()).
  std::span<const std::complex<float>> Forward();

 private:
  struct Free {
    void operator()(void* memory) const { fftwf_free(memory); }
  };
  struct DestroyPlan {
    void operator()(fftwf_plan plan) const { fftwf_destroy_plan(plan); }
  };

  int size_ = 0;
  std::unique_ptr<float, Free> input_;
  std::unique_ptr<fftwf_complex, Free> output_;
  std::unique_ptr<std::remove_pointer_t<fftwf_plan>, DestroyPlan> plan_;
};
