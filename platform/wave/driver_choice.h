#pragma once

#include <optional>
#include <string>

// Which sound system the wave devices talk to.
enum class SoundDriverKind { kSoundServer, kPortAudio };

struct DriverChoice {
  SoundDriverKind kind = SoundDriverKind::kSoundServer;
  std::optional<std::string> warning;  // one line, for a forced value not understood
};

// The sound server whenever one is expected (named, or its socket in the
// user's session, answering or not), PortAudio otherwise; `forced` (the value
// of MIRROTONE_SOUND_DRIVER, null when unset) picks one for benchmarks and tests.
DriverChoice ChooseSoundDriver(const char* forced, bool serverExpected);
