#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "wave/wave_driver.h"

// A sound card for tests. Time is a virtual clock that the test advances; the
// inputs record a signal that the test supplies, the outputs keep what they
// played; any operation can be made to fail. Everything runs in the test's
// thread: advancing the clock posts the notifications a real device would.
class SimulatedWaveDriver final : public WaveDriver {
 public:
  // A signal: the sample (full 16-bit scale) at a frame of the virtual clock.
  using Signal = std::function<std::int16_t(std::int64_t frame)>;

  // What one opened output device played, frame by frame from its opening:
  // silence where nothing was queued.
  struct Playback {
    std::int64_t openedAt = 0;  // the clock's frame when it was opened
    std::vector<char> bytes;    // in the device's format, unless not kept
    std::int64_t frames = 0;    // how many frames it played
    std::int64_t dry = 0;       // frames a buffered output ran dry for, once started
    bool open = true;
  };

  SimulatedWaveDriver(int inputDevices = 1, int outputDevices = 1);
  ~SimulatedWaveDriver() override;

  void SetInputSignal(Signal signal) { signal_ = std::move(signal); }
  // Inputs opened from now on hand their recording to the device in bursts
  // of `frames` frames, as a sound server may; 0 for as it is recorded.
  void SetInputBurst(std::int64_t frames) { burst_frames_ = frames; }

  // The inputs' clock against the outputs': 1.0002 records 200 ppm fast, so
  // an input records that many frames of the signal for every frame played.
  void SetInputClock(double ratio) { input_clock_ = ratio; }
  // Outputs opened from now on play as a sound server does: from a buffer of
  // their own, topped up to `frames` frames ahead of what they play (taking
  // only what the device has, never padding), started once it holds `frames`
  // and again so after running dry, behind a cushion of silence as long as
  // the buffer. 0 for rendering each frame as it plays.
  void SetOutputBuffer(std::int64_t frames) { output_buffer_frames_ = frames; }

  // Buffered outputs play `frames` of silence before what they hold, as a
  // server that took a late block late: they take that much less from their
  // device, and the delay stands that much higher.
  void HoldUpOutputs(std::int64_t frames);

  // Moves the clock on: every open input records `frames` frames of the signal
  // (scaled by its clock), every open output plays `frames` frames, unless
  // playback is stalled.
  void Advance(std::int64_t frames);
  std::int64_t Now() const { return now_; }
  void SetPlaybackStalled(bool stalled) { stalled_ = stalled; }
  // Long runs keep no record of what was played or of the calls, only counts.
  void SetKeepRecords(bool keep) { keep_records_ = keep; }

  // The `nth` call of `call` from now (1 for the next) returns `result` and
  // does nothing, but for a reset, which still gives its buffers back.
  void FailCall(WaveCall call, MMRESULT result, int nth = 1);
  int Calls(WaveCall call) const;
  // Every operation asked of the driver, in order.
  const std::vector<WaveCall>& CallLog() const { return call_log_; }

  // What the output with that handle played; it stays after the device closes.
  const Playback& Played(HWAVEOUT handle) const { return playbacks_.at(handle); }

  MMRESULT OpenInput(UINT deviceId, WaveInDevice& device,
                     std::unique_ptr<WaveStream>& stream) override;
  MMRESULT OpenOutput(UINT deviceId, WaveOutDevice& device,
                      std::unique_ptr<WaveStream>& stream) override;
  MMRESULT Intercept(WaveCall call) override;

 private:
  class InputStream;
  class OutputStream;
  struct PlannedFailure {
    WaveCall call;
    int callNumber;  // the count of calls of `call` at which it fails
    MMRESULT result;
  };

  static bool Exists(UINT deviceId, int count);

  int input_devices_;
  int output_devices_;
  Signal signal_;
  std::int64_t burst_frames_ = 0;
  double input_clock_ = 1.0;
  std::int64_t output_buffer_frames_ = 0;
  std::int64_t now_ = 0;
  std::int64_t recorded_ = 0;  // frames the inputs' clock has reached
  bool stalled_ = false;
  bool keep_records_ = true;
  std::map<WaveCall, int> calls_;
  std::vector<WaveCall> call_log_;
  std::vector<PlannedFailure> failures_;
  std::vector<InputStream*> inputs_;
  std::vector<OutputStream*> outputs_;
  std::map<HWAVEOUT, Playback> playbacks_;
};
