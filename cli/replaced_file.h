#pragma once

#include <string>

// An output file written beside its final name and put in its place only when
// the run succeeds: an existing file is kept on failure, and no half-written
// file is left behind, on an error, on Ctrl-C or on SIGTERM. One at a time.
class ReplacedFile {
 public:
  explicit ReplacedFile(const std::string& path);
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // The descriptor of the file being written, for whoever writes it.
  int Descriptor() const { return fd_; }
  // Gives the written (and closed) file its final name.
  void Commit();

 private:
  std::string path_;
  std::string partial_path_;
  int fd_ = -1;
  bool committed_ = false;
};
