#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What the command line asks for.
struct Options {
  static constexpr int kPointMin = 1000;
  static constexpr int kPointMax = 5100;
  static constexpr int kPointDefault = 4200;
  static constexpr int kHighPassMin = 50;
  static constexpr int kHighPassMax = 1500;
  // Points below this put the whole band above the inversion and give silence.
  static constexpr int kFirstAudiblePoint = 2560;
  // Rates the converters take, in and out.
  static constexpr int kRateMin = 1000;
  static constexpr int kRateMax = 768000;

  std::string input;
  std::string output;
  int point = kPointDefault;
  std::optional<int> highpass;  // off unless given
  bool raw = false;             // whichever of input and output is "-" is headerless
  std::optional<int> rate;      // the raw input's rate
  std::optional<int> out_rate;  // the input's rate unless given
  bool quiet = false;
  bool help = false;
  bool version = false;

  bool RawInput() const { return raw && input == "-"; }
  bool RawOutput() const { return raw && output == "-"; }
};

// A command line that cannot be run; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the program's name.
Options ParseOptions(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();
