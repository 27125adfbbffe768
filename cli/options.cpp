#include "cli/options.h"

#include <charconv>

namespace {

int ParseInRange(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) {
    throw UsageError(option + ": '" + text + "' is not a whole number");
  }
  if (value < low || value > high) {
    throw UsageError(option + ": " + text + " is outside " + std::to_string(low) + ".." +
                     std::to_string(high));
  }
  return value;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "-" || arg.empty() || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    std::string value;
    bool has_value = false;
    if (auto equals = arg.find('='); equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
      has_value = true;
    }
    auto take_value = [&]() -> const std::string& {
      if (!has_value) {
        if (i + 1 >= args.size()) {
          throw UsageError(arg + " needs a value");
        }
        value = args[++i];
        has_value = true;
      }
      return value;
    };
    auto no_value = [&] {
      if (has_value) {
        throw UsageError(arg + " takes no value");
      }
    };
    if (arg == "--help" || arg == "-h") {
      no_value();
      options.help = true;
    } else if (arg == "--version" || arg == "-V") {
      no_value();
      options.version = true;
    } else if (arg == "--raw") {
      no_value();
      options.raw = true;
    } else if (arg == "--quiet" || arg == "-q") {
      no_value();
      options.quiet = true;
    } else if (arg == "--point") {
      options.point = ParseInRange(arg, take_value(), Options::kPointMin, Options::kPointMax);
    } else if (arg == "--highpass") {
      options.highpass =
          ParseInRange(arg, take_value(), Options::kHighPassMin, Options::kHighPassMax);
    } else if (arg == "--rate") {
      options.rate = ParseInRange(arg, take_value(), Options::kRateMin, Options::kRateMax);
    } else if (arg == "--out-rate") {
      options.out_rate = ParseInRange(arg, take_value(), Options::kRateMin, Options::kRateMax);
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  if (options.help || options.version) {
    return options;
  }
  if (files.size() != 2) {
    throw UsageError("give an INPUT and an OUTPUT (- for standard input or output)");
  }
  options.input = files[0];
  options.output = files[1];
  if (options.raw && !options.RawInput() && !options.RawOutput()) {
    throw UsageError("--raw applies to an INPUT or OUTPUT of -, and neither is");
  }
  if (options.RawInput() && !options.rate) {
    throw UsageError("raw input needs its rate: --rate N");
  }
  if (!options.RawInput() && options.rate) {
    throw UsageError("--rate is for raw input only; the output's rate is --out-rate");
  }
  return options;
}

std::string HelpText() {
  return R"(Usage: mirrotone-invert [OPTION]... INPUT OUTPUT
Invert the spectrum of speech in a recording or a stream, exactly as the
Mirrotone window does: plain speech comes out scrambled, inverted speech plain.

INPUT and OUTPUT are sound files (WAV, FLAC, Ogg, AIFF, ...; the output's format
follows its extension) or - for standard input or output. Standard output gets
16-bit WAV unless --raw is given.

Options:
  --point P       point of inversion, 1000..5100 (default 4200), as on the
                  window's Rate track bar: a frequency f comes out at
                  (P div 5 - 512) x 11025/1024 - f Hz (at 4200: 3531 - f);
                  points below 2560 give silence, as in the window
  --highpass Q    cut the lowest frequencies, 50..1500, as on the window's
                  HPF track bar (off unless given)
  --raw           an INPUT or OUTPUT of - is headerless 16-bit little-endian
                  mono
  --rate N        the raw input's sample rate (required with raw input)
  --out-rate N    the output's sample rate (default: the input's)
  -q, --quiet     no progress bar and no warnings
  -h, --help      show this help and exit
  -V, --version   show the version and exit

Any input rate is converted to 11025 Hz, inverted in blocks of 512 samples and
converted back; the output keeps the input's length and timing. Each channel is
inverted on its own.

Exit status: 0 on success, 1 when the sound cannot be read or written, 2 for a
command line that cannot be run.

Examples:
  mirrotone-invert recording.flac plain.wav
  receiver | mirrotone-invert --raw --rate 48000 - - | aplay -f S16_LE -r 48000
)";
}

std::string VersionText() {
  return "mirrotone-invert (Mirrotone) " MIRROTONE_VERSION "\n";
}
