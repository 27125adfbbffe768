#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "cli/options.h"

namespace {

// Links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// The partial file a signal must remove; written before the handlers can see it.
char partialForSignals[PATH_MAX] = {};
volatile std::sig_atomic_t partialArmed = 0;

extern "C" void RemovePartialOutputAndDie(int signalNumber) {
  if (partialArmed != 0) {
    unlink(partialForSignals);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void Arm(const std::string& path) {
  if (path.size() >= sizeof(partialForSignals)) {
    return;
  }
  partialArmed = 0;
  std::memcpy(partialForSignals, path.c_str(), path.size() + 1);
  partialArmed = 1;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    std::signal(signalNumber, RemovePartialOutputAndDie);
  }
}

void Disarm() {
  partialArmed = 0;
}

mode_t UsualPermissions() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

std::runtime_error Failure(const std::string& name, int error) {
  return std::runtime_error(name + ": " + std::strerror(error));
}

std::string ExistsMessage(const std::string& name) {
  return name + ": exists; --overwrite replaces it";
}

std::string Directory(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

OutputKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return OutputKind::kRegular;
  }
  if (S_ISDIR(mode)) {
    return OutputKind::kDirectory;
  }
  if (S_ISFIFO(mode)) {
    return OutputKind::kFifo;
  }
  if (S_ISCHR(mode)) {
    return OutputKind::kCharacterDevice;
  }
  return OutputKind::kOther;
}

// Where a name leads once its symbolic links are followed, one by one, so
// that a dangling link's target is known and a descriptor's name is seen
// before the kernel's magic link turns it into "pipe:[...]".
struct Target {
  std::string path;
  OutputKind kind = OutputKind::kMissing;
  struct stat status {};
  int descriptor = -1;
};

Target Resolve(const std::string& path, const std::string& name) {
  Target target;
  target.path = path;
  for (int links = 0;; ++links) {
    if (const auto descriptor = DescriptorOfPath(target.path, getpid())) {
      target.kind = OutputKind::kDescriptor;
      target.descriptor = *descriptor;
      return target;
    }
    if (lstat(target.path.c_str(), &target.status) != 0) {
      if (errno != ENOENT) {
        throw Failure(name, errno);
      }
      target.kind = OutputKind::kMissing;
      return target;
    }
    if (!S_ISLNK(target.status.st_mode)) {
      target.kind = KindOf(target.status.st_mode);
      return target;
    }
    if (links == kMaxLinks) {
      throw Failure(name, ELOOP);
    }
    std::vector<char> link(PATH_MAX);
    const ssize_t length = readlink(target.path.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
      throw Failure(name, length < 0 ? errno : ENAMETOOLONG);
    }
    const std::string next(link.data(), static_cast<std::size_t>(length));
    target.path = next.starts_with('/') ? next : Directory(target.path) + next;
  }
}

// Opens a FIFO or device for writing, refusing a terminal as standard output is refused.
int OpenInto(const Target& target, const std::string& name) {
  const int fd = target.kind == OutputKind::kDescriptor
                     ? fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0)
                     : open(target.path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    throw Failure(name, errno);
  }
  if (isatty(fd) != 0) {
    close(fd);
    throw std::runtime_error(name + ": is a terminal; sound is not written to one");
  }
  return fd;
}

// A file a writer may seek back in: a regular one, from its start, not appended to.
bool SeekableFromStart(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
         (fcntl(fd, F_GETFL) & O_APPEND) == 0 && lseek(fd, 0, SEEK_CUR) == 0;
}

}  // namespace

OutputAction ChooseOutputAction(OutputKind kind, bool writable, bool overwrite) {
  switch (kind) {
    case OutputKind::kMissing:
      return OutputAction::kCreateBeside;
    case OutputKind::kRegular:
      if (!overwrite) {
        return OutputAction::kRefuseExisting;
      }
      return writable ? OutputAction::kReplaceBeside : OutputAction::kRefuseDenied;
    case OutputKind::kDirectory:
      return OutputAction::kRefuseDirectory;
    case OutputKind::kFifo:
    case OutputKind::kCharacterDevice:
    case OutputKind::kDescriptor:
      return OutputAction::kWriteInto;
    case OutputKind::kOther:
      break;
  }
  return OutputAction::kRefuseKind;
}

std::optional<int> DescriptorOfPath(std::string_view path, pid_t self) {
  if (path == "/dev/stdin") {
    return 0;
  }
  if (path == "/dev/stdout") {
    return 1;
  }
  if (path == "/dev/stderr") {
    return 2;
  }
  const std::string own = "/proc/" + std::to_string(self) + "/fd/";
  for (const std::string_view prefix :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
        std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
    if (!path.starts_with(prefix)) {
      continue;
    }
    const std::string_view digits = path.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    int number = 0;
    for (const char digit : digits) {
      number = number * 10 + (digit - '0');
    }
    return number;
  }
  return std::nullopt;
}

OutputFile::OutputFile(const std::string& path, bool overwrite) : path_(path) {
  const Target target = Resolve(path, path_);
  finalPath_ = target.path;
  int writeError = 0;
  if (target.kind == OutputKind::kRegular &&
      faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
    writeError = errno;
  }
  switch (ChooseOutputAction(target.kind, writeError == 0, overwrite)) {
    case OutputAction::kRefuseExisting:
      throw UsageError(ExistsMessage(path_));
    case OutputAction::kRefuseDenied:
      throw Failure(path_, writeError);
    case OutputAction::kRefuseDirectory:
      throw Failure(path_, EISDIR);
    case OutputAction::kRefuseKind:
      throw std::runtime_error(path_ + ": is neither a file, a FIFO nor a character device");
    case OutputAction::kWriteInto:
      fd_ = OpenInto(target, path_);
      seekable_ = SeekableFromStart(fd_);
      return;
    case OutputAction::kCreateBeside:
    case OutputAction::kReplaceBeside:
      break;
  }
  noReplace_ = target.kind == OutputKind::kMissing;

  // Beside the final name, so that the rename stays on one file system.
  const std::string directory = Directory(finalPath_);
  std::string pattern = directory + "." + finalPath_.substr(directory.size()) + ".partial-XXXXXX";
  // Signals wait until the partial file's name is known to their handler.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&blocked, signalNumber);
  }
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  const int error = errno;
  if (fd_ >= 0) {
    partialPath_ = pattern;
    Arm(partialPath_);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd_ < 0) {
    throw std::runtime_error(path_ + ": cannot write beside it: " + std::strerror(error));
  }
  seekable_ = true;
  if (target.kind == OutputKind::kRegular) {
    // The replaced file's owner and group where the user may give them (best
    // effort), then its permissions; setuid and setgid only with the owner kept.
    const bool owned = fchown(fd_, target.status.st_uid, target.status.st_gid) == 0;
    fchmod(fd_, target.status.st_mode & (owned ? 07777 : 0777));
  } else {
    // A temporary file's 0600 would make the output private.
    fchmod(fd_, UsualPermissions());
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
  if (!committed_ && !partialPath_.empty()) {
    unlink(partialPath_.c_str());
    Disarm();
  }
}

void OutputFile::Commit() {
  const int fd = fd_;
  fd_ = -1;
  // A full disk or a network file system may tell only now.
  if (close(fd) != 0) {
    throw Failure(path_, errno);
  }
  if (!partialPath_.empty()) {
    int renamed = -1;
    if (noReplace_) {
      renamed =
          renameat2(AT_FDCWD, partialPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_NOREPLACE);
      if (renamed != 0 && errno == EEXIST) {
        throw UsageError(ExistsMessage(path_));
      }
    }
    // A file system without RENAME_NOREPLACE gets the plain rename.
    if (renamed != 0 && (!noReplace_ || errno == EINVAL || errno == ENOSYS)) {
      renamed = rename(partialPath_.c_str(), finalPath_.c_str());
    }
    if (renamed != 0) {
      throw Failure(path_, errno);
    }
  }
  committed_ = true;
  Disarm();
}
