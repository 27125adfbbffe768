#pragma once

#include <sndfile.h>

#include <memory>
#include <string>
#include <string_view>

// An open libsndfile handle, closed when it goes.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// libsndfile's message for a handle's last error (or the last failed open's),
// without its "Error : " prefix.
inline std::string SndfileMessage(SNDFILE* file) {
  std::string_view message = sf_strerror(file);
  constexpr std::string_view kPrefix = "Error : ";
  if (message.starts_with(kPrefix)) {
    message.remove_prefix(kPrefix.size());
  }
  return std::string(message);
}
