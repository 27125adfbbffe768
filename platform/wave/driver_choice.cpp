/*
 * Turns an optional override string into a driver kind, falling back to the default for the
 * environment, with a warning instead of a failure when the string matches neither name exactly.
 */
#include "wave/driver_choice.h"

#include <string_view>

DriverChoice ChooseSoundDriver(const char* forced, bool serverExpected) {
  const SoundDriverKind usual =
      serverExpected ? SoundDriverKind::kSoundServer : SoundDriverKind::kPortAudio;
  // An empty value counts as unset and draws no warning.
  if (forced == nullptr || *forced == '\0') {
    return {usual, std::nullopt};
  }
  const std::string_view value = forced;
  if (value == "pulse") {
    return {SoundDriverKind::kSoundServer, std::nullopt};
  }
  if (value == "portaudio") {
    return {SoundDriverKind::kPortAudio, std::nullopt};
  }
  return {usual, "MIRROTONE_SOUND_DRIVER=" + std::string(value) +
                     " is neither pulse nor portaudio; using " +
                     (serverExpected ? "the sound server" : "PortAudio")};
}
