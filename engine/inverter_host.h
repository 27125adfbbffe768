#pragma once

// What the spectral inverter reads from, and hands its blocks to: in the
// program the main window (its track bars, the wave input's buffer size and
// the wave output), in tests a stand-in.
class InverterHost {
 public:
  virtual ~InverterHost() = default;
  virtual int RatePosition() const = 0;     // the point of inversion, 1000..5100
  virtual int HPFRatePosition() const = 0;  // the high-pass cut-off, 50..1500
  virtual int InputBufferSize() const = 0;  // bytes in a full recorded block
  virtual void PlayBlock(char* data, int size) = 0;
};
