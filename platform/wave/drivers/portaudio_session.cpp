#include "wave/drivers/portaudio_session.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Standard error sent nowhere for a scope. PortAudio's JACK host probes for a
// JACK server when it starts and JACK reports the missing server on the
// terminal through a handler PortAudio gives no way to replace.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStandardError() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  const int saved_;
};

std::mutex session_mutex;
int session_count = 0;  // sessions with PortAudio initialised, under session_mutex

}  // namespace

PortAudioSession::PortAudioSession() {
  std::lock_guard lock(session_mutex);
  if (session_count == 0) {
    // Nor may the probe start a JACK server of its own.
    setenv("JACK_NO_START_SERVER", "1", 0);
    const QuietStandardError quiet;
    error_ = Pa_Initialize();
  }
  if (error_ == paNoError) {
    ++session_count;
  }
}

PortAudioSession::~PortAudioSession() {
  if (!Ok()) {
    return;
  }
  std::lock_guard lock(session_mutex);
  if (--session_count == 0) {
    Pa_Terminate();
  }
}

int PortAudioSession::Count() {
  std::lock_guard lock(session_mutex);
  return session_count;
}
