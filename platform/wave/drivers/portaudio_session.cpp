#include "wave/drivers/portaudio_session.h"

#include <portaudio.h>

#include <mutex>

namespace {

std::mutex session_mutex;
int session_count = 0;  // sessions with PortAudio initialised, under session_mutex

}  // namespace

PortAudioSession::PortAudioSession() {
  std::lock_guard lock(session_mutex);
  if (session_count == 0) {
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
