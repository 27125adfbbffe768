#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// What an output's name leads to, once symbolic links are followed.
enum class OutputKind {
  kMissing,  // nothing there yet (or a dangling link's target)
  kRegular,  // an existing file
  kDirectory,
  kFifo,
  kCharacterDevice,  // /dev/null, a sound device
  kDescriptor,       // /dev/stdout, /dev/fd/N, /proc/self/fd/N: an open descriptor
  kOther,            // a socket, a block device
};

// What is done with an output.
enum class OutputAction {
  kCreateBeside,    // written beside the name, renamed into place at the end
  kReplaceBeside,   // the same, over the existing file, keeping its permissions
  kWriteInto,       // written directly: nothing is replaced, nothing can be taken back
  kRefuseExisting,  // a command-line mistake: an existing file without --overwrite
  kRefuseDenied,    // the user may not write the file
  kRefuseDirectory,
  kRefuseKind,  // neither a file nor a stream
};

OutputAction ChooseOutputAction(OutputKind kind, bool writable, bool overwrite);

// The descriptor a path names directly (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, /proc/PID/fd/N for this process's PID), if it names one.
std::optional<int> DescriptorOfPath(std::string_view path, pid_t self);

// The output of one run. A file is written beside its final name (beside a
// symbolic link's target, the link kept) and put in its place only by
// Commit(): an existing file stays as it was on an error, Ctrl-C, SIGTERM or
// SIGHUP, and no partial file is left behind. One such file per process.
// A FIFO, a character device or an open descriptor is written directly.
// Refusals throw one line naming the output: UsageError for an existing file
// without `overwrite`, std::runtime_error otherwise.
class OutputFile {
 public:
  OutputFile(const std::string& path, bool overwrite);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The descriptor to write; it stays the OutputFile's (closed by Commit or on destruction).
  int Descriptor() const { return fd_; }
  // Whether a writer may seek back over what it wrote (to fill in a header's
  // sizes): a file from its start, not a pipe.
  bool Seekable() const { return seekable_; }
  // Whether a failed run can leave things as they were: false when written directly.
  bool Replaceable() const { return !partialPath_.empty(); }
  // Closes the written output and gives it its final name.
  void Commit();

 private:
  std::string path_;         // as the user gave it, for messages
  std::string finalPath_;    // where the output ends: a link's target
  std::string partialPath_;  // the file written beside it, if any
  bool noReplace_ = false;  // nothing was there: the rename must not replace what appears meanwhile
  int fd_ = -1;
  bool seekable_ = false;
  bool committed_ = false;
};
