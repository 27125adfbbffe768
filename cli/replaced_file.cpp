#include "cli/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// The partial file a signal must remove; written before the handlers can see it.
char partial_for_signals[4096] = {};
volatile std::sig_atomic_t partial_armed = 0;

extern "C" void RemovePartialAndDie(int signal_number) {
  if (partial_armed != 0) {
    unlink(partial_for_signals);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void Arm(const std::string& path) {
  if (path.size() >= sizeof(partial_for_signals)) {
    return;
  }
  partial_armed = 0;
  std::memcpy(partial_for_signals, path.c_str(), path.size() + 1);
  partial_armed = 1;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    std::signal(signal_number, RemovePartialAndDie);
  }
}

void Disarm() {
  partial_armed = 0;
}

mode_t UsualPermissions() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

ReplacedFile::ReplacedFile(const std::string& path) : path_(path) {
  // Beside the final name, so that the rename stays on one file system.
  const auto slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = directory + "." + base + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Signals wait until the partial file's name is known to their handler.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&blocked, signal_number);
  }
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  fd_ = mkstemp(name.data());
  const int error = errno;
  if (fd_ >= 0) {
    partial_path_ = name.data();
    Arm(partial_path_);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd_ < 0) {
    throw std::runtime_error(path + ": cannot write beside it: " + std::strerror(error));
  }
  // A temporary file's 0600 would make the output private.
  fchmod(fd_, UsualPermissions());
}

ReplacedFile::~ReplacedFile() {
  if (!committed_ && !partial_path_.empty()) {
    unlink(partial_path_.c_str());
    Disarm();
  }
}

void ReplacedFile::Commit() {
  if (rename(partial_path_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    throw std::runtime_error(path_ + ": " + std::strerror(error));
  }
  committed_ = true;
  Disarm();
}
