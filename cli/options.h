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
  // Carriers the window's points reach, with a little room for the residual shift.
  static constexpr double kCarrierMin = 300;
  static constexpr double kCarrierMax = 5400;
  // Rates the converters take, in and out.
  static constexpr int kRateMin = 1000;
  static constexpr int kRateMax = 768000;
  static constexpr int kJobsMax = 256;

  // INPUT OUTPUT; INPUT [OUTPUT] when finding the carrier; INPUT... with an output folder.
  std::vector<std::string> files;
  std::optional<std::string> outputDir;
  int point = kPointDefault;
  std::optional<double> carrier;  // instead of the point
  bool findCarrier = false;
  std::optional<int> highpass;  // off unless given
  bool rawInput = false;
  bool rawOutput = false;
  std::optional<std::string> type;  // the output's format by name, instead of its extension
  std::optional<int> rate;          // the raw input's rate
  std::optional<int> outRate;       // the input's rate unless given
  std::optional<int> jobs;          // files side by side; the number of cores unless given
  bool overwrite = false;
  bool quiet = false;
  bool help = false;
  bool version = false;

  const std::string& Input() const { return files.at(0); }
  // "" when finding the carrier without an output.
  std::string Output() const { return files.size() > 1 ? files[1] : std::string(); }
};

// A command line that cannot be run; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the program's name.
Options ParseOptions(const std::vector<std::string>& args);

// The arguments that run one file of a batch as the batch was asked: every
// setting but the files, the output folder and the number of jobs.
std::vector<std::string> SettingsArguments(const Options& options);

std::string HelpText();
std::string VersionText();
