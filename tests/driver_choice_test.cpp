// Which sound system the devices use.
#include "wave/driver_choice.h"

#include <gtest/gtest.h>

namespace {

TEST(DriverChoiceTest, TheServerWhenExpectedPortAudioOtherwiseUnlessForced) {
  constexpr auto kServer = SoundDriverKind::kSoundServer;
  constexpr auto kPortAudio = SoundDriverKind::kPortAudio;
  struct Case {
    const char* forced;
    bool serverExpected;
    SoundDriverKind kind;
    bool warned;
  };
  // An unset and an empty choice both follow serverExpected without a warning. A known name wins
  // over it: "pulse" picks the server even when none is expected. An unknown name falls back to
  // serverExpected and warns, and case matters, so "Pulse" is unknown.
  const Case cases[] = {
      {nullptr, true, kServer, false},    {nullptr, false, kPortAudio, false},
      {"", true, kServer, false},         {"", false, kPortAudio, false},
      {"pulse", false, kServer, false},   {"portaudio", true, kPortAudio, false},
      {"alsa", true, kServer, true},      {"alsa", false, kPortAudio, true},
      {"Pulse", false, kPortAudio, true},
  };
  for (const Case& tested : cases) {
    const DriverChoice choice = ChooseSoundDriver(tested.forced, tested.serverExpected);
    // A std::string must not be built from a null pointer, so the unset case gets a text of its
    // own.
    const std::string what = std::string(tested.forced != nullptr ? tested.forced : "(unset)") +
                             (tested.serverExpected ? ", server expected" : ", no server");
    EXPECT_EQ(choice.kind, tested.kind) << what;
    EXPECT_EQ(choice.warning.has_value(), tested.warned) << what;
    if (choice.warning) {
      // The warning has to quote the rejected value.
      EXPECT_NE(choice.warning->find(tested.forced), std::string::npos) << *choice.warning;
    }
  }
}

}  // namespace
