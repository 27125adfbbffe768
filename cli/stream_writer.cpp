#include "cli/stream_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "cli/descriptor_io.h"

namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;

void Put16(char* at, std::uint16_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>(value >> 8);
}

void Put32(char* at, std::uint32_t value) {
  Put16(at, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::array<char, kHeaderBytes> WavHeader(int rate, int channels, std::uint32_t dataBytes) {
  const auto blockAlign = static_cast<std::uint16_t>(channels * 2);
  std::array<char, kHeaderBytes> header{};
  std::memcpy(&header[0], "RIFF", 4);
  Put32(&header[4], dataBytes == kUnknownSize ? kUnknownSize : dataBytes + 36);
  std::memcpy(&header[8], "WAVEfmt ", 8);
  Put32(&header[16], 16);  // the format chunk's size
  Put16(&header[20], 1);   // PCM
  Put16(&header[22], static_cast<std::uint16_t>(channels));
  Put32(&header[24], static_cast<std::uint32_t>(rate));
  Put32(&header[28], static_cast<std::uint32_t>(rate) * blockAlign);
  Put16(&header[32], blockAlign);
  Put16(&header[34], 16);  // bits per sample
  std::memcpy(&header[36], "data", 4);
  Put32(&header[40], dataBytes);
  return header;
}

// A file whose header can be written again: not a pipe, and not opened to append
// (where every write lands at the end).
bool CanRewriteHeader(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (fcntl(fd, F_GETFL) & O_APPEND) == 0;
}

}  // namespace

StreamWriter::StreamWriter(int fd, Header header, int rate, int channels, std::string name)
    : fd_(fd), name_(std::move(name)), header_(header), channels_(channels) {
  if (header_ == Header::kWav) {
    WriteAll(fd_, WavHeader(rate, channels_, kUnknownSize), name_);
  }
}

void StreamWriter::Write(std::span<const short> frames) {
  static_assert(std::endian::native == std::endian::little);
  WriteAll(fd_, {reinterpret_cast<const char*>(frames.data()), frames.size_bytes()}, name_);
  data_bytes_ += frames.size_bytes();
}

void StreamWriter::Finish() {
  // A file (a redirection) gets its true sizes when they fit the header.
  if (header_ != Header::kWav || !CanRewriteHeader(fd_) ||
      data_bytes_ + 36 >= std::numeric_limits<std::uint32_t>::max()) {
    return;
  }
  const off_t end = lseek(fd_, 0, SEEK_CUR);
  const off_t start = end - static_cast<off_t>(data_bytes_ + kHeaderBytes);
  if (end < 0 || start < 0) {
    return;  // not where the header can be found again: it keeps "until the end"
  }
  const auto header = WavHeader(0, channels_, static_cast<std::uint32_t>(data_bytes_));
  // Only the two sizes change: the RIFF size and the data size.
  for (const off_t at : {off_t{4}, off_t{40}}) {
    if (pwrite(fd_, &header[static_cast<std::size_t>(at)], 4, start + at) != 4) {
      throw std::runtime_error(name_ + ": " + std::strerror(errno));
    }
  }
}
