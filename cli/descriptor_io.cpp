/*
 * Wraps read and write so that a signal's interruption is retried and other errors throw.
 */
#include "cli/descriptor_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

std::size_t ReadSome(int fd, std::span<char> buffer, const std::string& name) {
  while (true) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    // Interrupted before any byte arrived, so reading again loses nothing.
    if (errno != EINTR) {
      throw std::runtime_error(name + ": " + std::strerror(errno));
    }
  }
}

void WriteAll(int fd, std::span<const char> bytes, const std::string& name) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      throw std::runtime_error(name + ": " + std::strerror(errno));
    }
    // A write may take only part: with 300 of 1000 bytes put, the last 700 go next.
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
}
