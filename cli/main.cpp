// mirrotone-invert: the window's inverter for recordings and pipes.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/block_driver.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "cli/raw_reader.h"
#include "cli/replaced_file.h"
#include "cli/sound_file_reader.h"
#include "cli/sound_file_writer.h"
#include "cli/stream_names.h"
#include "cli/stream_writer.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Frames per read: large for files, small on a pipe so that each block leaves
// as soon as it is made.
constexpr std::size_t kFileChunkFrames = 8192;
constexpr std::size_t kPipeChunkFrames = 256;

void Complain(const std::string& message) {
  std::fprintf(stderr, "mirrotone-invert: %s\n", message.c_str());
}

std::unique_ptr<SampleSource> OpenInput(const Options& options) {
  if (options.RawInput()) {
    return std::make_unique<RawReader>(STDIN_FILENO, *options.rate);
  }
  return std::make_unique<SoundFileReader>(options.input);
}

// Standard output, or a file written beside OUTPUT in `replaced`.
std::unique_ptr<SampleSink> OpenOutput(const Options& options, int file_format, int rate,
                                       int channels, std::optional<ReplacedFile>& replaced) {
  if (options.output != "-") {
    replaced.emplace(options.output);
    return std::make_unique<SoundFileWriter>(replaced->Descriptor(), options.output, file_format,
                                             rate, channels);
  }
  if (!options.RawOutput()) {
    return std::make_unique<StreamWriter>(STDOUT_FILENO, StreamWriter::Header::kWav, rate,
                                          channels);
  }
  if (channels != 1) {
    throw std::runtime_error(DisplayName(options.input) + ": has " + std::to_string(channels) +
                             " channels, and raw output is mono");
  }
  return std::make_unique<StreamWriter>(STDOUT_FILENO, StreamWriter::Header::kNone, rate, 1);
}

int Run(const Options& options) {
  if (options.output == "-" && isatty(STDOUT_FILENO) != 0) {
    throw std::runtime_error("standard output is a terminal: give an OUTPUT file or redirect it");
  }
  // The output's format is known before any sound is read.
  const int file_format = options.output == "-" ? 0 : FormatForPath(options.output);
  if (!options.quiet && options.point < Options::kFirstAudiblePoint) {
    Complain("warning: points below " + std::to_string(Options::kFirstAudiblePoint) +
             " give silence, as in the window");
  }

  std::unique_ptr<SampleSource> input = OpenInput(options);
  if (input->Rate() < Options::kRateMin || input->Rate() > Options::kRateMax) {
    throw std::runtime_error(DisplayName(options.input) + ": its rate of " +
                             std::to_string(input->Rate()) + " Hz is outside " +
                             std::to_string(Options::kRateMin) + ".." +
                             std::to_string(Options::kRateMax));
  }
  const int channels = input->Channels();
  const int output_rate = options.out_rate.value_or(input->Rate());

  std::optional<ReplacedFile> replaced;
  const std::unique_ptr<SampleSink> output =
      OpenOutput(options, file_format, output_rate, channels, replaced);

  const std::optional<std::int64_t> total = input->Frames();
  ProgressBar progress(
      options.input != "-" && !options.quiet && total.has_value() && isatty(STDERR_FILENO) != 0,
      total.value_or(0), input->Rate());
  BlockDriver driver(options.point, options.highpass, channels, input->Rate(), output_rate,
                     *output);
  const std::size_t chunk = options.input == "-" ? kPipeChunkFrames : kFileChunkFrames;
  std::vector<short> buffer(chunk * static_cast<std::size_t>(channels));
  std::int64_t done = 0;
  while (const std::size_t frames = input->Read(buffer)) {
    driver.Push(std::span<const short>(buffer).first(frames * static_cast<std::size_t>(channels)));
    done += static_cast<std::int64_t>(frames);
    progress.Update(done);
  }
  driver.Finish();
  output->Finish();
  progress.Finish();
  if (replaced) {
    replaced->Commit();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    Complain(std::string(error.what()) + " (see --help)");
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    Complain(error.what());
    return kExitFailure;
  }
}
