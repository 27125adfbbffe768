// Sound files read at their level, clipping counted, and a file that ends
// before its header says read to its end with a warning.
#include "cli/sound_file_reader.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_sounds.h"

namespace {

namespace fs = std::filesystem;

// A file written by libsndfile from float samples, in any of its encodings.
void WriteFloatSound(const fs::path& path, int format, const std::vector<float>& samples,
                     int channels = 1) {
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed ASSERT_NE returns from this helper alone, so the calling test still goes on to open
  // the path.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // Integers clip where +1.0 would wrap; float files hold what is given.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The call counts frames, not samples: the eight samples of the two-channel test make 8 / 2 = 4
  // frames.
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  // Closing completes the sizes in the header, so it must come before anything reads the file
  // back.
  sf_close(file);
}

// Reads until Read gives 0 and joins the pieces. The tests look at ClippedSamples and Warnings
// after this, when the whole file has been gone through.
std::vector<short> ReadAll(SoundFileReader& reader) {
  std::vector<short> all;
  std::vector<short> buffer(1000 * static_cast<std::size_t>(reader.Channels()));
  while (const std::size_t frames = reader.Read(buffer)) {
    // Read answers in frames while the vectors hold samples, hence the channel factor. The buffer
    // past the filled part may still hold the piece before.
    all.insert(all.end(), buffer.begin(),
               buffer.begin() + static_cast<std::ptrdiff_t>(frames) * reader.Channels());
  }
  return all;
}

std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites four bytes, lowest first, as RIFF fields are stored: 1000 (0x3E8) becomes E8 03 00
// 00. The bytes must exist already; the indexing below would otherwise write past the end.
void Put32(std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
  if (bytes.size() < at + 4) {
    throw std::out_of_range("no room for a header field");
  }
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// A sine swept at full level, so that every encoding's largest samples are met.
std::vector<float> FullLevelSine(std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // The last factor grows with i, so the pitch rises: the slope of the phase gives 1000 Hz at
    // the start and 3000 Hz by frame 4000.
    samples[i] =
        static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) /
                                    16000.0 * (1 + static_cast<double>(i) / 4000.0)));
  }
  // The sine need not land on the exact peaks, so both are set by hand, and the checks on the
  // largest and smallest sample read rest on them. These writes need at least nine frames.
  samples[7] = 1.0F;
  samples[8] = -1.0F;
  return samples;
}

TEST(FloatToShortTest, RoundsToSixteenBitsAndCountsWhatLiesBeyondFullScale) {
  struct Case {
    float in;
    short out;
    bool clipped;
  };
  const float infinity = std::numeric_limits<float>::infinity();
  // Samples are scaled by 32768, rounded and held to the 16-bit range: 0.5 gives 16384. Exactly
  // 1.0 scales to 32768 and becomes 32767 without counting as clipped, whereas 1.0001 scales to
  // about 32771 and counts. NaN becomes 0 and does not count.
  const Case cases[] = {
      {0.0F, 0, false},          {0.5F, 16384, false},      {-0.5F, -16384, false},
      {1.0F, 32767, false},      {-1.0F, -32768, false},    {32767.0F / 32768, 32767, false},
      {0.6F / 32768, 1, false},  {-0.4F / 32768, 0, false}, {1.0001F, 32767, true},
      {-1.0001F, -32768, true},  {3.0F, 32767, true},       {infinity, 32767, true},
      {-infinity, -32768, true}, {std::nanf(""), 0, false},
  };
  for (const Case& c : cases) {
    // No row expects 12345, so an output left unwritten fails the comparison.
    short out = 12345;
    const std::int64_t clipped = FloatToShort(std::span(&c.in, 1), std::span(&out, 1));
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_EQ(clipped, c.clipped ? 1 : 0) << c.in;
  }
}

TEST(SoundFileReaderTest, EveryEncodingAtFullLevelIsReadAtFullLevel) {
  const ScratchDirectory directory;
  const std::vector<float> sine = FullLevelSine(4000);
  const struct {
    const char* name;
    int format;
    int tolerance;  // in 16-bit steps: what the encoding itself loses
  } encodings[] = {
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
      {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1},
      {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
      {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
      {"pcm32.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 1},
      {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1},
  };
  for (const auto& encoding : encodings) {
    const fs::path path = directory.path() / encoding.name;
    WriteFloatSound(path, encoding.format, sine);
    SoundFileReader reader(path.string());
    const std::vector<short> read = ReadAll(reader);
    ASSERT_EQ(read.size(), sine.size()) << encoding.name;
    int worst = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
      // 1.0 gives 32768, clamped to 32767, and -1.0 gives -32768. A 16-bit file that holds -32767
      // there is one step off, within the tolerance of 1.
      const long expected = std::clamp(std::lrint(sine[i] * 32768.0), -32768L, 32767L);
      worst = std::max(worst, static_cast<int>(std::abs(read[i] - expected)));
    }
    EXPECT_LE(worst, encoding.tolerance) << encoding.name;
    EXPECT_EQ(*std::max_element(read.begin(), read.end()), 32767) << encoding.name;
    // libsndfile writes -1.0 as -32767 in 16 bits.
    EXPECT_LE(*std::min_element(read.begin(), read.end()), -32767) << encoding.name;
    EXPECT_EQ(reader.ClippedSamples(), 0) << encoding.name;
    EXPECT_TRUE(reader.Warnings().empty()) << encoding.name;
  }
}

TEST(SoundFileReaderTest, FloatBeyondFullScaleIsClippedCountedAndWarnedOfOnce) {
  const ScratchDirectory directory;
  const fs::path path = directory.path() / "loud.wav";
  // Two channels: the count is of samples, over both.
  WriteFloatSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                  {0.1F, 2.0F, -1.5F, 0.2F, 1.0F, -1.0F, 0.3F, 1.25F}, 2);
  SoundFileReader reader(path.string());
  // 0.1 scales to 3276.8 and rounds to 3277. Of the five samples at the limits, 2.0, -1.5 and 1.25
  // count as clipped; the exact 1.0 and -1.0 do not.
  EXPECT_EQ(ReadAll(reader),
            (std::vector<short>{3277, 32767, -32768, 6554, 32767, -32768, 9830, 32767}));
  EXPECT_EQ(reader.ClippedSamples(), 3);
  EXPECT_EQ(
      reader.Warnings(),
      std::vector<std::string>{path.string() + ": 3 samples beyond full scale clipped to 16 bits"});
}

// 16-bit mono WAV of 1000 frames, as libsndfile writes it (a 44-byte header).
std::vector<char> ThousandFrameWav(const fs::path& directory) {
  // A steady 0.25 reads back as 8192 in each frame, so a file cut at whatever length can be
  // checked without knowing which frames are left.
  std::vector<float> samples(1000, 0.25F);
  WriteFloatSound(directory / "whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
  return Bytes(directory / "whole.wav");
}

TEST(SoundFileReaderTest, AFileEndingBeforeItsHeaderSaysIsReadToItsEndWithOneWarning) {
  const ScratchDirectory directory;
  const std::vector<char> whole = ThousandFrameWav(directory.path());
  // 1000 frames of one 16-bit channel take 2000 bytes. The offsets 4 and 40 patched below are the
  // RIFF and data sizes in a header of just this length.
  ASSERT_EQ(whole.size(), 44U + 2000U);
  std::vector<char> streamed = whole;
  Put32(streamed, 4, 0xFFFFFFFF);
  Put32(streamed, 40, 0xFFFFFFFF);
  // The cut files keep the header's claim of 2000 bytes. 1000 bytes left are 500 frames; 1001 are
  // 500 frames and one byte of the next, which is not read but is named in the warning.
  const struct {
    const char* name;
    std::vector<char> bytes;
    std::size_t frames;
    std::string warning;  // empty: none
  } cases[] = {
      {"whole.wav", whole, 1000, ""},
      {"half.wav",
       {whole.begin(), whole.begin() + 44 + 1000},
       500,
       ": ends early: its header gives 1000 frames, the file holds 500 frames; the whole frames "
       "were read"},
      {"midframe.wav",
       {whole.begin(), whole.begin() + 44 + 1001},
       500,
       ": ends early: its header gives 1000 frames, the file holds 500 frames and part of one "
       "more; the whole frames were read"},
      {"headeronly.wav",
       {whole.begin(), whole.begin() + 44},
       0,
       ": ends early: its header gives 1000 frames, the file holds 0 frames; the whole frames "
       "were read"},
      // Written to a pipe: the sizes say "until the end".
      {"streamed.wav", streamed, 1000, ""},
  };
  for (const auto& c : cases) {
    const fs::path path = directory.path() / (std::string("cut-") + c.name);
    WriteBytes(path, c.bytes);
    SoundFileReader reader(path.string());
    const std::vector<short> read = ReadAll(reader);
    EXPECT_EQ(read.size(), c.frames) << c.name;
    // all_of holds for an empty sound, so for the header alone it is the size check above that
    // tells.
    EXPECT_TRUE(std::all_of(read.begin(), read.end(), [](short s) { return s == 8192; })) << c.name;
    const std::vector<std::string> expected =
        c.warning.empty() ? std::vector<std::string>{}
                          : std::vector<std::string>{path.string() + c.warning};
    EXPECT_EQ(reader.Warnings(), expected) << c.name;
  }
}

TEST(SoundFileReaderTest, AHeaderWithoutARateIsNamedAsSuch) {
  const ScratchDirectory directory;
  std::vector<char> bytes = ThousandFrameWav(directory.path());
  Put32(bytes, 24, 0);  // the sample rate
  const fs::path path = directory.path() / "rate0.wav";
  WriteBytes(path, bytes);
  // The constructor itself has to throw, before anything is read; reaching FAIL means that it
  // returned.
  try {
    SoundFileReader reader(path.string());
    FAIL() << "a file without a rate was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(
        std::string(error.what()),
        path.string() +
            ": its header gives a sample rate of 0 Hz: the file is damaged or not a sound file");
  }
}

TEST(DataSizeFromLogTest, ReadsTheSoundsClaimedAndHeldBytes) {
  // The number after the sound chunk's name is what the header claims, and "should be" gives what
  // the file holds; the sizes on the RIFF and FORM lines must not be taken. Without "should be",
  // held stays empty, which is not 0. For AIFF, 32008 - 8 = 32000.
  const struct {
    const char* log;
    std::optional<std::uint64_t> claimed;
    std::optional<std::uint64_t> held;
  } cases[] = {
      {"RIFF : 32036 (should be 16014)\nWAVE\ndata : 32000 (should be 15978)\nEnd\n", 32000, 15978},
      {"RIFF : 32036\nWAVE\ndata : 32000\nEnd\n", 32000, std::nullopt},
      {"*** 'data' chunk should be an even number of bytes in length.\ndata : 4294967295 (should "
       "be 32000)\n",
       4294967295U, 32000},
      // AIFF counts 8 bytes of offset and block size in its sound chunk.
      {"FORM : 32080 (should be 16036)\n AIFF\n SSND : 32008 (should be 15964)\n  Offset : 0\n",
       32000, 15956},
      {"File : x.flac\nLength : 1234\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const DataSize size = DataSizeFromLog(c.log);
    EXPECT_EQ(size.claimed, c.claimed) << c.log;
    EXPECT_EQ(size.held, c.held) << c.log;
  }
}

TEST(EndWarningTest, WarnsOnlyWhenLessWasThereThanTheHeaderSaid) {
  const auto Size = [](std::optional<std::uint64_t> claimed, std::optional<std::uint64_t> held) {
    return DataSize{claimed, held};
  };
  // After the two byte sizes, a row gives the bytes per frame, the frames the header claims, the
  // frames read and, for a pipe, false. With 1001 bytes held at 2 a frame, 500 frames and part of
  // one are there. Where the frame size is 0, the ADPCM row is told in bytes and the rows without
  // byte sizes in frames. The claims 0, 0xFFFFFFFF and that of sox on a pipe give no warning,
  // though they differ from what is there.
  const struct {
    const char* what;
    EndFacts facts;
    std::optional<std::string> warning;
  } cases[] = {
      {"whole", {Size(2000, std::nullopt), 2, 1000, 1000}, std::nullopt},
      {"cut, seekable",
       {Size(2000, 1001), 2, 500, 500},
       "ends early: its header gives 1000 frames, the file holds 500 frames and part of one more; "
       "the whole frames were read"},
      {"cut, on a pipe",
       {Size(4000, std::nullopt), 4, 1000, 10, false},
       "ends early: its header gives 1000 frames, the file holds 10 frames; the whole frames were "
       "read"},
      {"odd length",
       {Size(2001, std::nullopt), 2, 1000, 1000},
       "ends in the middle of a frame: the part frame after 1000 frames was left out"},
      {"whole, on a pipe", {Size(2000, std::nullopt), 2, 1000, 1000, false}, std::nullopt},
      {"0xFFFFFFFF", {Size(0xFFFFFFFF, 2000), 2, std::nullopt, 1000}, std::nullopt},
      {"sox on a pipe", {Size(2147479552, 6400), 2, 536869888, 3200}, std::nullopt},
      {"zero", {Size(0, std::nullopt), 2, std::nullopt, 1000}, std::nullopt},
      {"ADPCM cut",
       {Size(8192, 4066), 0, 8080, 8080},
       "ends early: its header gives 8192 bytes of sound, the file holds 4066; what it holds was "
       "read"},
      {"frames only, cut",
       {Size(std::nullopt, std::nullopt), 0, 16000, 7989},
       "ends early: its header gives 16000 frames, the file holds 7989 frames; those were read"},
      {"frames only, whole", {Size(std::nullopt, std::nullopt), 0, 16000, 16000}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The text comes without a path; the reader's warnings above have the path and a colon in
    // front.
    EXPECT_EQ(EndWarning(c.facts), c.warning) << c.what;
  }
}

}  // namespace
