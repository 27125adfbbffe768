#include "cli/sound_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "cli/stream_names.h"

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
    throw std::runtime_error(name_ + ": " + SndfileMessage(nullptr));
  }
  file_.reset(file);
  seekable_ = info_.seekable != 0;
}

std::optional<std::int64_t> SoundFileReader::Frames() const {
  if (!seekable_) {
    return std::nullopt;
  }
  return info_.frames;
}

std::size_t SoundFileReader::Read(std::span<short> buffer) {
  const auto channels = static_cast<std::size_t>(info_.channels);
  const sf_count_t read =
      sf_readf_short(file_.get(), buffer.data(), static_cast<sf_count_t>(buffer.size() / channels));
  if (read < 0 || sf_error(file_.get()) != SF_ERR_NO_ERROR) {
    throw std::runtime_error(name_ + ": " + SndfileMessage(file_.get()));
  }
  return static_cast<std::size_t>(read);
}
