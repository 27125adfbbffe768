/*
 * Turns a file extension or a type name into a libsndfile format code, then opens the sink that
 * writes 16-bit frames in that format. The code from FormatForPath or FormatForType goes to
 * OpenSoundFileSink, which picks between libsndfile and the plain WAV stream writer. A
 * SoundFileWriter takes its Write calls first and Finish once at the end, since Finish gives up
 * the handle that Write needs. A name that yields no format raises UsageError; failures of the
 * library raise std::runtime_error with the output's name in front.
 */
#include "cli/sound_file_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/stream_writer.h"

namespace {

// Taking each byte as unsigned char matters: std::tolower is undefined for the negative values
// that bytes above 127 have where char is signed.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The major formats libsndfile lists, by their extension, and the usual other names.
int MajorFormatFor(const std::string& extension) {
  if (extension == "aif") {
    return SF_FORMAT_AIFF;
  }
  if (extension == "ogg" || extension == "opus") {
    return SF_FORMAT_OGG;
  }
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    // The field carries the list index in and comes back holding the format code.
    info.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info));
    if (info.extension != nullptr && extension == info.extension) {
      return info.format;
    }
  }
  return 0;
}

// The format for a name as extensions give it (lower case), 0 when there is none.
int FormatForName(const std::string& name) {
  const int major = MajorFormatFor(name);
  if (major == 0) {
    return 0;
  }
  if (major == SF_FORMAT_OGG) {
    return major | (name == "opus" ? SF_FORMAT_OPUS : SF_FORMAT_VORBIS);
  }
  // A container that cannot hold 16-bit PCM still gets a code here; sf_format_check in the
  // SoundFileWriter constructor turns it down.
  return major | SF_FORMAT_PCM_16;
}

}  // namespace

int FormatForPath(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: in "out.d/take" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    // A stream without an extension (/dev/stdout, a FIFO) gets WAV, as standard output does.
    struct stat status {};
    const bool found = stat(path.c_str(), &status) == 0;
    if (DescriptorOfPath(path, getpid()).has_value() ||
        (found && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)))) {
      return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    }
    if (found && S_ISDIR(status.st_mode)) {
      throw std::runtime_error(path + ": " + std::strerror(EISDIR));
    }
    throw UsageError(path + ": no extension to choose the sound format by");
  }
  const std::string extension = Lower(path.substr(dot + 1));
  const int format = FormatForName(extension);
  if (format == 0) {
    throw UsageError(path + ": unknown sound format '." + extension + "'");
  }
  return format;
}

int FormatForType(const std::string& type) {
  const int format = FormatForName(Lower(type));
  if (format == 0) {
    throw UsageError("--type: unknown sound format '" + type + "'");
  }
  return format;
}

SoundFileWriter::SoundFileWriter(int fd, const std::string& path, int format, int rate,
                                 int channels)
    : name_(path), channels_(channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  if (sf_format_check(&info) == SF_FALSE) {
    throw std::runtime_error(path + ": this format cannot hold " + std::to_string(channels) +
                             " channels at " + std::to_string(rate) + " Hz");
  }
  // SF_FALSE keeps sf_close from closing the descriptor, which the caller still owns.
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    throw std::runtime_error(path + ": " + SndfileMessage(nullptr));
  }
  file_.reset(file);
}

void SoundFileWriter::Write(std::span<const short> frames) {
  // libsndfile counts frames here, not samples: 10 samples in stereo are 5 frames.
  const auto count = static_cast<sf_count_t>(frames.size() / static_cast<std::size_t>(channels_));
  if (sf_writef_short(file_.get(), frames.data(), count) != count) {
    throw std::runtime_error(name_ + ": " + SndfileMessage(file_.get()));
  }
}

void SoundFileWriter::Finish() {
  // Closing writes the header's sizes and what the encoder still holds.
  const int error = sf_close(file_.release());
  if (error != SF_ERR_NO_ERROR) {
    // The handle is gone by now, so the text comes from the error number alone.
    throw std::runtime_error(name_ + ": " + sf_error_number(error));
  }
}

std::unique_ptr<SampleSink> OpenSoundFileSink(int fd, bool seekable, const std::string& path,
                                              int format, int rate, int channels) {
  // Type and subtype are masked out and compared separately, so other bits in the format, such as
  // byte order, do not affect the choice.
  if (!seekable && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
      (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
    return std::make_unique<StreamWriter>(fd, StreamWriter::Header::kWav, rate, channels, path);
  }
  return std::make_unique<SoundFileWriter>(fd, path, format, rate, channels);
}
