// The built program, against the engine and against itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/cli_sounds.h"
#include "cli/scrambled_speech.h"
#include "support/tone_analysis.h"

namespace {

namespace fs = std::filesystem;

class ProgramTest : public testing::Test {
 protected:
  // A shell runs the command, so the arguments may hold redirections and pipes; paths go in
  // unquoted and must need no quoting. The result is a wait status, not the exit code, so tests
  // compare it only with 0.
  static int Run(const std::string& arguments) {
    const std::string command = std::string(MIRROTONE_INVERT) + " " + arguments;
    return std::system(command.c_str());
  }

  fs::path At(const std::string& name) const { return directory_.path() / name; }

  static std::vector<short> ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<short> samples(bytes.size() / 2);
    // An empty vector's data() may be null, which memcpy does not allow even for no bytes.
    if (!samples.empty()) {
      std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    }
    return samples;
  }

  static void WriteRaw(const fs::path& path, const std::vector<short>& samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 2));
  }

  ScratchDirectory directory_;
};

TEST_F(ProgramTest, AtTheBlockRateFilesAndPipesGetWhatTheWindowPlays) {
  // 20603 samples, no multiple of 512, so the end of the sound falls inside a block.
  const std::vector<short> input = Babble(512 * 40 + 123);
  WriteWav(At("in.wav"), input, 11025);
  WriteRaw(At("in.raw"), input);
  const auto expected = AsTheWindowPlays(input, 4700, 200);

  ASSERT_EQ(Run("--quiet --point 4700 --highpass 200 " + At("in.wav").string() + " " +
                At("out.wav").string()),
            0);
  const Sound file = ReadSound(At("out.wav"));
  EXPECT_EQ(file.rate, 11025);
  EXPECT_EQ(file.samples, expected);

  // The same settings in the "=" form. Raw samples carry no header, so the rate has to be given.
  ASSERT_EQ(Run("--point=4700 --highpass=200 --raw --rate 11025 - - < " + At("in.raw").string() +
                " > " + At("out.raw").string()),
            0);
  EXPECT_EQ(ReadRaw(At("out.raw")), expected);

  // WAV on a pipe: a header with sizes "until the end", then the same samples.
  ASSERT_EQ(Run("--point 4700 --highpass 200 - - < " + At("in.wav").string() + " | cat > " +
                At("piped.wav").string()),
            0);
  const auto piped = ReadRaw(At("piped.wav"));
  // The header's 44 bytes are 22 shorts; the lines below index and skip within them.
  ASSERT_GE(piped.size(), 22U);
  EXPECT_EQ(piped[2], -1);  // the RIFF size's low half: 0xFFFF
  EXPECT_EQ(std::vector<short>(piped.begin() + 22, piped.end()), expected);
}

TEST_F(ProgramTest, ACarrierInHertzMirrorsAToneAboutIt) {
  // 3023 Hz lies between the clean points' carriers (3015.2 and 3036.8 Hz).
  WriteWav(At("tone.wav"), Tone(1000, 16000, 32000), 16000);
  ASSERT_EQ(Run("--carrier 3023 " + At("tone.wav").string() + " " + At("out.wav").string()), 0);
  const Sound out = ReadSound(At("out.wav"));
  ASSERT_EQ(out.samples.size(), 32000U);
  std::vector<float> samples(out.samples.begin(), out.samples.end());
  for (float& sample : samples) {
    sample /= 32768;
  }
  // The 1000 Hz tone mirrored about 3023 Hz lands at 3023 - 1000 = 2023 Hz.
  const double there = ToneAmplitude(samples, 2023, 16000);
  EXPECT_GT(there, 0.15);
  // 2015.2 and 2036.8 Hz are where the tone would land had the carrier moved to a neighbouring
  // clean point: 3015.2 - 1000 and 3036.8 - 1000. Two seconds of sound are enough to tell them
  // from 2023.
  for (const double beside : {2015.2, 2036.8, 2012.4, 2033.6}) {
    EXPECT_LT(ToneAmplitude(samples, beside, 16000), there / 10) << beside;
  }
}

TEST_F(ProgramTest, FindingTheCarrierSaysItAndDescramblesAtIt) {
  using namespace scrambled;
  const auto inverted = Clip(Condition::kInvertedSnr20, kVoices[0], 3023, 10, 1);
  // The carrier of 0 goes unused: plain conditions skip the inverter.
  const auto plain = Clip(Condition::kPlainSnr20, kVoices[0], 0, 10, 1);
  if (inverted.empty() || plain.empty()) {
    GTEST_SKIP() << "espeak-ng is not installed";
  }
  WriteWav(At("inverted.wav"), inverted, kSpeechRate);
  WriteWav(At("plain.wav"), plain, kSpeechRate);
  // Reads the file anew at each call, since every run below overwrites it.
  const auto said = [&] {
    std::ifstream in(At("said.txt"));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };

  ASSERT_EQ(Run("--find-carrier " + At("inverted.wav").string() + " > " + At("said.txt").string()),
            0);
  const std::string line = said();
  const auto at = line.find("carrier ");
  ASSERT_NE(at, std::string::npos) << line;
  // "carrier " is 8 characters long, so the number starts at + 8; stod stops at whatever follows
  // it.
  EXPECT_NEAR(std::stod(line.substr(at + 8)), 3023, 15) << line;
  EXPECT_NE(line.find("nearest clean point"), std::string::npos) << line;

  ASSERT_EQ(Run("--find-carrier " + At("inverted.wav").string() + " " + At("out.wav").string() +
                " > " + At("said.txt").string()),
            0);
  // Asking for an output file must not change what is said.
  EXPECT_EQ(said(), line);
  EXPECT_EQ(ReadSound(At("out.wav")).samples.size(), inverted.size());

  // Plain speech: said so, exit 1, nothing written.
  EXPECT_NE(Run("--find-carrier " + At("plain.wav").string() + " " + At("none.wav").string() +
                " > " + At("said.txt").string() + " 2>/dev/null"),
            0);
  EXPECT_NE(said().find("not inverted"), std::string::npos) << said();
  EXPECT_FALSE(fs::exists(At("none.wav")));
}

TEST_F(ProgramTest, RawInputInSmallUnevenWritesGivesWhatTheWholeFileGives) {
  // 24031 samples, about half a second at 48000 Hz.
  const std::vector<short> input = Babble(48000 / 2 + 31);
  WriteRaw(At("in.raw"), input);
  ASSERT_EQ(
      Run("--raw --rate 48000 - - < " + At("in.raw").string() + " > " + At("whole.raw").string()),
      0);

  const std::string command =
      std::string(MIRROTONE_INVERT) + " --raw --rate 48000 - - > " + At("pieces.raw").string();
  FILE* pipe = popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  const auto* bytes = reinterpret_cast<const char*>(input.data());
  const std::size_t total = input.size() * 2;
  // One round is 5443 bytes, an odd number, so a piece that starts on a sample in one round starts
  // inside one in the next.
  const std::size_t sizes[] = {1, 3, 2, 1001, 7, 4096, 333};
  for (std::size_t at = 0, turn = 0; at < total; ++turn) {
    const std::size_t take = std::min(sizes[turn % std::size(sizes)], total - at);
    ASSERT_EQ(std::fwrite(bytes + at, 1, take, pipe), take);
    std::fflush(pipe);  // each piece a write of its own, some split within a sample
    at += take;
    if (turn % 50 == 0) {
      // Happens at turns 0 and 50. The first piece is a single byte, so the program has time to
      // read half a sample with nothing after it.
      usleep(1000);
    }
  }
  // Closes the program's input and waits for it to exit, so pieces.raw is complete before it is
  // read.
  ASSERT_EQ(pclose(pipe), 0);
  const auto whole = ReadRaw(At("whole.raw"));
  EXPECT_EQ(whole.size(), input.size());
  EXPECT_EQ(ReadRaw(At("pieces.raw")), whole);
}

}  // namespace
