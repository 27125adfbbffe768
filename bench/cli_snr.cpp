// The spectral-magnitude SNR of one sound file against another (mono, same rate):
// how much of the first survives in the second.
#include <sndfile.h>

#include <cstdio>
#include <vector>

#include "cli/spectral_snr.h"

namespace {

bool Read(const char* path, std::vector<std::int16_t>& samples, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (file == nullptr || info.channels != 1) {
    std::fprintf(stderr, "cli_snr: %s: not a mono sound file\n", path);
    return false;
  }
  samples.resize(static_cast<std::size_t>(info.frames));
  sf_read_short(file, samples.data(), info.frames);
  sf_close(file);
  rate = info.samplerate;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cli_snr REFERENCE TEST\n");
    return 2;
  }
  std::vector<std::int16_t> reference;
  std::vector<std::int16_t> test;
  int rate = 0;
  int test_rate = 0;
  if (!Read(argv[1], reference, rate) || !Read(argv[2], test, test_rate)) {
    return 1;
  }
  const auto result = spectral_snr::Compare(reference, test, rate);
  std::printf("%.1f dB at lag %td\n", result.snr_db, result.lag);
  return 0;
}
