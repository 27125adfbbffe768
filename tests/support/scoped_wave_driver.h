#pragma once

#include <memory>
#include <utility>

#include "wave/wave_driver.h"

// Puts a driver behind the wave operations while in scope, then brings back the
// one before it.
class ScopedWaveDriver {
 public:
  explicit ScopedWaveDriver(std::shared_ptr<WaveDriver> driver)
      : previous_(SetWaveDriver(std::move(driver))) {}
  ~ScopedWaveDriver() { SetWaveDriver(previous_); }
  ScopedWaveDriver(const ScopedWaveDriver&) = delete;
  ScopedWaveDriver& operator=(const ScopedWaveDriver&) = delete;

 private:
  std::shared_ptr<WaveDriver> previous_;
};
