#pragma once

#include <sndfile.h>

#include <memory>

// An open libsndfile handle, closed when it goes.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;
