#include "cli/sound_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "cli/stream_names.h"

namespace {

// libsndfile's log of the header it read (or of the last failed open's, for nullptr).
std::string HeaderLog(SNDFILE* file) {
  std::array<char, 16384> log{};
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  return std::string(log.data());
}

// The bytes of one frame, for the encodings whose frames have a fixed size.
int FrameBytes(const SF_INFO& info) {
  int sampleBytes = 0;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      sampleBytes = 1;
      break;
    case SF_FORMAT_PCM_16:
      sampleBytes = 2;
      break;
    case SF_FORMAT_PCM_24:
      sampleBytes = 3;
      break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      sampleBytes = 4;
      break;
    case SF_FORMAT_DOUBLE:
      sampleBytes = 8;
      break;
    default:
      return 0;
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG) {
    return 0;  // compressed: the subtype is the decoded width
  }
  return sampleBytes * info.channels;
}

// What follows `key` and a colon at the start of a line of `log` (after spaces).
std::optional<std::string_view> LoggedValue(std::string_view log, std::string_view key) {
  for (std::size_t start = 0; start < log.size();) {
    const std::size_t end = std::min(log.find('\n', start), log.size());
    std::string_view line = log.substr(start, end - start);
    start = end + 1;
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (!line.starts_with(key)) {
      continue;
    }
    line.remove_prefix(key.size());
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (!line.starts_with(':')) {
      continue;
    }
    line.remove_prefix(1);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    return line;
  }
  return std::nullopt;
}

// The whole number at the front of `text`.
template <typename Number>
std::optional<Number> LeadingNumber(std::string_view text) {
  Number value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> LoggedNumber(std::string_view log, std::string_view key) {
  const auto value = LoggedValue(log, key);
  return value.has_value() ? LeadingNumber<std::int64_t>(*value) : std::nullopt;
}

// Encodings that libsndfile reads into 16 bits exactly, as it would through
// floating point, only faster.
bool HoldsSixteenBitsOrFewer(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return true;
    default:
      return false;
  }
}

std::string FramesText(std::int64_t frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

}  // namespace

std::int64_t FloatToShort(std::span<const float> from, std::span<short> to) {
  std::int64_t clipped = 0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    // Full scale is 32768, as libsndfile reads 16-bit files.
    const float scaled = from[i] * 32768.0F;
    if (scaled >= -32768.0F && scaled <= 32767.0F) {
      to[i] = static_cast<short>(scaled + (scaled < 0 ? -0.5F : 0.5F));
    } else if (scaled > 0) {
      // Up to +1.0 itself lies within a step of the largest sample: not counted.
      to[i] = 32767;
      clipped += scaled > 32768.0F ? 1 : 0;
    } else if (scaled < 0) {
      to[i] = -32768;
      ++clipped;
    } else {
      to[i] = 0;  // NaN
    }
  }
  return clipped;
}

DataSize DataSizeFromLog(std::string_view log) {
  // WAV's "data : 32000 (should be 15978)"; AIFF's "SSND : ..." counts 8
  // bytes of offset and block size before the sound.
  for (const auto& [key, extra] : {std::pair<std::string_view, std::uint64_t>{"data", 0},
                                   std::pair<std::string_view, std::uint64_t>{"SSND", 8}}) {
    const auto value = LoggedValue(log, key);
    const auto claimed = value.has_value() ? LeadingNumber<std::uint64_t>(*value) : std::nullopt;
    if (!claimed.has_value()) {
      continue;
    }
    DataSize size;
    size.claimed = *claimed - std::min(extra, *claimed);
    // "(should be N)" after it: what the file holds.
    constexpr std::string_view kShouldBe = "(should be ";
    if (const std::size_t at = value->find(kShouldBe); at != std::string_view::npos) {
      if (const auto held = LeadingNumber<std::uint64_t>(value->substr(at + kShouldBe.size()))) {
        size.held = *held - std::min(extra, *held);
      }
    }
    return size;
  }
  return {};
}

bool MeansUntilTheEnd(std::uint64_t claimedBytes) {
  // 0 and 0xFFFFFFFF from most writers on a pipe; sox writes a little under 2 GiB.
  constexpr std::uint64_t kSoxStreamed = 0x7FFFF000;
  return claimedBytes == 0 || claimedBytes >= kSoxStreamed;
}

std::optional<std::string> EndWarning(const EndFacts& facts) {
  const DataSize& size = facts.size;
  if (size.claimed.has_value()) {
    const std::uint64_t claimed = *size.claimed;
    if (MeansUntilTheEnd(claimed)) {
      return std::nullopt;
    }
    const auto readBytes = static_cast<std::uint64_t>(facts.framesRead) *
                           static_cast<std::uint64_t>(std::max(facts.frameBytes, 0));
    // libsndfile says what a file holds when it holds less; on a pipe only
    // what was read tells.
    std::uint64_t held = size.held.value_or(claimed);
    if (!size.held.has_value() && !facts.seekable && facts.frameBytes > 0 && readBytes < claimed) {
      held = readBytes;
    }
    if (facts.frameBytes == 0) {
      if (held >= claimed) {
        return std::nullopt;
      }
      return "ends early: its header gives " + std::to_string(claimed) +
             " bytes of sound, the file holds " + std::to_string(held) + "; what it holds was read";
    }
    const auto frameBytes = static_cast<std::uint64_t>(facts.frameBytes);
    const auto wholeFrames = static_cast<std::int64_t>(held / frameBytes);
    const std::string partFrame = held % frameBytes != 0 ? " and part of one more" : "";
    if (held < claimed) {
      return "ends early: its header gives " +
             FramesText(static_cast<std::int64_t>((claimed + frameBytes - 1) / frameBytes)) +
             ", the file holds " + FramesText(wholeFrames) + partFrame +
             "; the whole frames were read";
    }
    if (!partFrame.empty()) {
      return "ends in the middle of a frame: the part frame after " + FramesText(wholeFrames) +
             " was left out";
    }
    return std::nullopt;
  }
  if (facts.headerFrames.has_value() && facts.framesRead < *facts.headerFrames) {
    return "ends early: its header gives " + FramesText(*facts.headerFrames) + ", the file holds " +
           FramesText(facts.framesRead) + "; those were read";
  }
  return std::nullopt;
}

std::string OpenFailureMessage(std::string_view log, const std::string& libraryMessage) {
  // After a header with an impossible rate or channel count libsndfile logs
  // what it read (" Sample rate :   0") and names only its own check.
  if (const auto rate = LoggedNumber(log, "Sample rate"); rate.has_value() && *rate <= 0) {
    return "its header gives a sample rate of " + std::to_string(*rate) +
           " Hz: the file is damaged or not a sound file";
  }
  if (const auto channels = LoggedNumber(log, "Channels"); channels.has_value() && *channels <= 0) {
    return "its header gives " + std::to_string(*channels) +
           " channels: the file is damaged or not a sound file";
  }
  if (libraryMessage.find("SF_INFO struct incomplete") != std::string::npos) {
    return "its header is incomplete: the file is damaged or not a sound file";
  }
  return libraryMessage;
}

SoundFileReader::SoundFileReader(const std::string& path) : name_(DisplayName(path)) {
  SNDFILE* file = nullptr;
  if (path == "-") {
    struct stat status {};
    const bool regular = fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
    file = sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE);
    if (file == nullptr && !regular) {
      // libsndfile decodes only uncompressed formats from a pipe.
      throw std::runtime_error(name_ + ": " + SndfileMessage(nullptr) +
                               " (FLAC and Ogg cannot be read from a pipe: give the file's name)");
    }
  } else {
    // libsndfile's own message for a missing file names no cause a user knows.
    if (access(path.c_str(), R_OK) != 0) {
      throw std::runtime_error(name_ + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      throw std::runtime_error(name_ + ": " + std::strerror(EISDIR));
    }
    file = sf_open(path.c_str(), SFM_READ, &info_);
  }
  if (file == nullptr) {
    throw std::runtime_error(name_ + ": " +
                             OpenFailureMessage(HeaderLog(nullptr), SndfileMessage(nullptr)));
  }
  file_.reset(file);
  seekable_ = info_.seekable != 0;
  sixteenBitsOrFewer_ = HoldsSixteenBitsOrFewer(info_.format);
  const DataSize size = DataSizeFromLog(HeaderLog(file_.get()));
  claimedBytes_ = size.claimed;
  heldBytes_ = size.held;
}

std::optional<std::int64_t> SoundFileReader::Frames() const {
  if (!seekable_) {
    return std::nullopt;
  }
  return info_.frames;
}

std::size_t SoundFileReader::Read(std::span<short> buffer) {
  const auto channels = static_cast<std::size_t>(info_.channels);
  const std::size_t frames = buffer.size() / channels;
  sf_count_t read = 0;
  if (sixteenBitsOrFewer_) {
    read = sf_readf_short(file_.get(), buffer.data(), static_cast<sf_count_t>(frames));
  } else {
    samples_.resize(std::max(samples_.size(), frames * channels));
    read = sf_readf_float(file_.get(), samples_.data(), static_cast<sf_count_t>(frames));
  }
  if (read < 0 || sf_error(file_.get()) != SF_ERR_NO_ERROR) {
    throw std::runtime_error(name_ + ": " + SndfileMessage(file_.get()));
  }
  if (!sixteenBitsOrFewer_) {
    const auto count = static_cast<std::size_t>(read) * channels;
    clipped_ += FloatToShort(std::span<const float>(samples_).first(count), buffer.first(count));
  }
  framesRead_ += read;
  ended_ = ended_ || read == 0;
  return static_cast<std::size_t>(read);
}

std::vector<std::string> SoundFileReader::Warnings() const {
  std::vector<std::string> lines;
  if (clipped_ > 0) {
    lines.push_back(name_ + ": " + std::to_string(clipped_) +
                    (clipped_ == 1 ? " sample" : " samples") +
                    " beyond full scale clipped to 16 bits");
  }
  if (ended_) {
    EndFacts facts;
    facts.size = DataSize{claimedBytes_, heldBytes_};
    facts.frameBytes = FrameBytes(info_);
    // SF_COUNT_MAX: the header gave no length.
    if (info_.frames > 0 && info_.frames < SF_COUNT_MAX) {
      facts.headerFrames = info_.frames;
    }
    facts.framesRead = framesRead_;
    facts.seekable = seekable_;
    if (const auto warning = EndWarning(facts)) {
      lines.push_back(name_ + ": " + *warning);
    }
  }
  return lines;
}
