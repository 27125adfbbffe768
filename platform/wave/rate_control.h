#pragma once

// Steers the output's playing rate so that its delay holds at a target while
// the input's clock and the output's run apart (a USB microphone and HDMI
// speakers may differ by a few hundred parts per million). A slow
// proportional-integral loop: it settles within a minute, follows drift with
// no lasting error, and never moves the rate by more than kMostCorrection, far
// below what an ear hears as pitch.
class RateControl {
 public:
  static constexpr double kMostCorrection = 500e-6;

  // After `seconds` of steady playing whose delay stood `error` seconds above
  // its target (below, if negative): the new ratio of input frames to output
  // frames.
  double Update(double error, double seconds);
  // While the delay stands `error` seconds above its target for a cause other
  // than drift (a sound side that took to holding more): plays faster, within
  // the bound, to take it back, and leaves what was learnt of the drift as it
  // was.
  double Drain(double error);
  double Ratio() const { return 1.0 + correction_; }

 private:
  double integral_ = 0;  // error times seconds
  double correction_ = 0;
};
