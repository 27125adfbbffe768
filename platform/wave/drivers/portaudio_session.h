#pragma once

// PortAudio kept initialised while any session exists. PortAudio's own counting
// is not thread-safe, and its last Pa_Terminate closes every stream, so every
// user of PortAudio (each open stream) holds a session of its own; the library
// is set up by the first and torn down with the last, from any thread.
class PortAudioSession {
 public:
  PortAudioSession();
  ~PortAudioSession();
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;

  // Whether PortAudio could be initialised; PortAudio calls are allowed only then.
  bool Ok() const { return error_ == 0; }
  // PortAudio's error code (a PaError) when initialisation failed.
  int Error() const { return error_; }

  // How many sessions hold PortAudio initialised.
  static int Count();

 private:
  int error_ = 0;
};
