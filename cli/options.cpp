/*
 * Turns the command line into checked Options, writes the help and version texts, and turns
 * Options back into arguments for the single-file runs of a batch. A Parser owns the CLI11 app and
 * the Options its options are bound to, so parsing writes straight into them. Each value is
 * checked on its own by a validator as it is parsed; rules that span several options wait for
 * CheckFiles, which ParseOptions runs last. HelpText builds a Parser of its own, so the help is
 * laid out from the same declarations that parse. ParseOptions reports a command line that cannot
 * be run as UsageError.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <sstream>

namespace {

// Serves as the app's name, as argv[0] for the parse and as the start of the version text.
constexpr char kProgram[] = "mirrotone-invert";
constexpr std::size_t kColumn = 22;  // where the options' descriptions start

constexpr char kDescription[] =
    R"(Invert the spectrum of speech in a recording or a stream, exactly as the
Mirrotone window does: plain speech comes out scrambled, inverted speech plain.
)";

// The three forms answer to the branches on the file count in CheckFiles; a new form needs both.
constexpr char kUsage[] = R"(Usage: mirrotone-invert [OPTION]... INPUT OUTPUT
  or:  mirrotone-invert [OPTION]... --output-dir DIR INPUT...
  or:  mirrotone-invert --find-carrier [OPTION]... INPUT [OUTPUT]
)";

// The figures are typed by hand, so they must follow the limits in Options. The example in the
// text: 4200 div 5 is 840, less 512 leaves 328, and 328 x 11025/1024 is 3531 Hz.
constexpr char kFooter[] =
    R"(INPUT and OUTPUT are sound files (WAV, FLAC, Ogg, AIFF, ...; the output's format
follows its extension, or --type) or - for standard input or output. Standard
output, and a stream named without an extension, get 16-bit WAV unless --raw or
--type says otherwise. An output that is a FIFO, a device or /dev/stdout is
written into as the sound is made: a run that fails or is interrupted cannot
take back what it wrote there. Any other output is written beside its name (a
link's target) and put in its place only when the run succeeds; an OUTPUT that
exists is replaced only with --overwrite.

Carrier and point: a scrambler with carrier C turns a frequency f into C - f,
and the same carrier turns it back. The window's point P does the same for the
carrier (P div 5 - 512) x 11025/1024 Hz (at 4200: 3531 Hz), 10.8 Hz a step of 5.
Points whose P div 5 is even (such as 4200 and 4210) are clean; at the others a
tone comes out as two tones, 10.8 Hz either side of it, as in the window.
--carrier takes the nearest clean point and moves the whole band by the rest, so
that any carrier from 300 to 5400 Hz is met within 1 Hz.

Any input rate is converted to 11025 Hz, inverted in blocks of 512 samples and
converted back; the output keeps the input's length and timing. Each channel is
inverted on its own; the carrier is found on all channels mixed.

Exit status: 0 on success, 1 when the sound cannot be read or written (or, with
--find-carrier, does not look inverted), 2 for a command line that cannot be run.

Examples:

  mirrotone-invert recording.flac plain.wav

  receiver | mirrotone-invert --raw --rate 48000 - - | aplay -f S16_LE -r 48000

  mirrotone-invert --carrier 3023 scrambled.wav plain.wav

  mirrotone-invert --find-carrier scrambled.wav plain.wav

  mirrotone-invert --overwrite --output-dir plain/ night/*.flac)";

// What a value says about itself when it cannot be taken.
std::string WholeNumberProblem(const std::string& text, long long low, long long high) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // A number too long for a long long, such as 99999999999999999999, is still a whole number, so
  // it is reported as outside the range. With stop before the end, something other than digits
  // follows and the next check answers.
  if (error == std::errc::result_out_of_range && stop == end) {
    return text + " is outside " + std::to_string(low) + ".." + std::to_string(high);
  }
  // from_chars stops at the first character that does not fit, so "12x" is caught by stop != end.
  // It skips no spaces and takes no plus sign, so " 12" and "+12" are refused too.
  if (text.empty() || error != std::errc() || stop != end) {
    return "'" + text + "' is not a whole number";
  }
  if (value < low || value > high) {
    return text + " is outside " + std::to_string(low) + ".." + std::to_string(high);
  }
  return "";
}

// Independent of the locale, as from_chars is: the decimal sign is a point everywhere.
std::string DecimalProblem(const std::string& text, double low, double high) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) {
    return "'" + text + "' is not a number";
  }
  // Written as a negated "inside" because from_chars also reads "nan", for which every comparison
  // is false; "value < low || value > high" would let it through.
  if (!(value >= low && value <= high)) {
    // A stream prints the limits as 300..5400, where std::to_string would give
    // 300.000000..5400.000000.
    std::ostringstream range;
    range << low << ".." << high;
    return text + " is outside " + range.str();
  }
  return "";
}

// The limits are captured by value, since the validator stays in the app long after this call has
// returned. CLI11 fails the option when the function hands back a message.
CLI::Validator WholeNumber(long long low, long long high) {
  return {[low, high](std::string& text) { return WholeNumberProblem(text, low, high); }, ""};
}

CLI::Validator Decimal(double low, double high) {
  return {[low, high](std::string& text) { return DecimalProblem(text, low, high); }, ""};
}

// Usage lines first, as GNU programs and help2man have them, then the groups.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string /*name*/,
                        CLI::AppFormatMode mode) const override {
    std::string groups = make_groups(app, mode);
    // Each pass takes one newline out of a run of three and searches again, so a run of any length
    // shrinks to two, which is one blank line.
    for (auto blank = groups.find("\n\n\n"); blank != std::string::npos;
         blank = groups.find("\n\n\n")) {
      groups.erase(blank, 1);
    }
    // Leaves one newline at most at the end, so that the one added before the footer makes a
    // single blank line.
    while (groups.ends_with("\n\n")) {
      groups.pop_back();
    }
    return std::string(kUsage) + "\n" + kDescription + groups + "\n" + kFooter + "\n";
  }
};

// The options are bound to the addresses of the members below, so a Parser must stay where it was
// built; callers copy the Options out instead.
struct Parser {
  CLI::App app{"", kProgram};
  Options options;
  // Kept out of Options because its meaning depends on which file is "-", known only after the
  // whole line is parsed; CheckFiles turns it into rawInput and rawOutput.
  bool raw = false;

  Parser() {
    // Set before the column width, which belongs to the formatter and would otherwise be given to
    // the one replaced here.
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(kColumn);
    // Removes CLI11's own help flag, which ends the parse with an exception; --help is declared
    // further down as a plain flag that main reads.
    app.set_help_flag();
    // Unknown arguments are collected instead of failing the parse, so that ParseOptions can word
    // the message.
    app.allow_extras();

    const std::string inversion = "Inversion";
    // The limits in the description are typed by hand and must follow Options. At 2560, P div 5 is
    // 512 and the footer's formula gives a carrier of 0 Hz.
    app.add_option("--point", options.point,
                   "point of inversion, 1000..5100 (default 4200), as on\n"
                   "the window's Rate track bar; below 2560 it gives\n"
                   "silence, as in the window")
        ->option_text("P")
        ->check(WholeNumber(Options::kPointMin, Options::kPointMax))
        ->group(inversion);
    app.add_option("--carrier", options.carrier,
                   "the scrambler's carrier in hertz, 300..5400, instead\n"
                   "of --point: f comes out at HZ - f")
        ->option_text("HZ")
        ->check(Decimal(Options::kCarrierMin, Options::kCarrierMax))
        ->group(inversion);
    app.add_flag("--find-carrier", options.findCarrier,
                 "find the carrier of inverted speech, print it with\n"
                 "the nearest clean point; with an OUTPUT, write the\n"
                 "sound descrambled at it")
        ->group(inversion);
    app.add_option("--highpass", options.highpass,
                   "the window's HPF track bar, 50..1500 (off unless\n"
                   "given), in the window's positions, not hertz: it\n"
                   "clears the lowest Q div 5 positions of the spectrum\n"
                   "(5.4 Hz each) before the inversion and again after\n"
                   "it, so the output loses about its lowest Q Hz and\n"
                   "the top Q Hz of its band")
        ->option_text("Q")
        ->check(WholeNumber(Options::kHighPassMin, Options::kHighPassMax))
        ->group(inversion);

    const std::string files = "Files and streams";
    app.add_option("-o,--output-dir", options.outputDir,
                   "write each INPUT into DIR under its own name and\n"
                   "format")
        ->option_text("DIR")
        ->group(files);
    app.add_option("-j,--jobs", options.jobs,
                   "with --output-dir: files run side by side (default:\n"
                   "one per core)")
        ->option_text("N")
        ->check(WholeNumber(1, Options::kJobsMax))
        ->group(files);
    app.add_flag("-y,--overwrite", options.overwrite,
                 "replace an OUTPUT that exists (a link's target;\n"
                 "keeping its permissions)")
        ->group(files);
    app.add_option("-t,--type", options.type,
                   "the output's format (wav, flac, ogg, opus, aiff, au,\n"
                   "raw, ...) for a name without an extension, such as\n"
                   "/dev/stdout or a FIFO")
        ->option_text("FORMAT")
        ->group(files);
    app.add_flag("--raw", raw, "an INPUT or OUTPUT of - is headerless 16-bit\nlittle-endian mono")
        ->group(files);
    app.add_flag("--raw-in", options.rawInput, "INPUT is headerless (needs --rate)")->group(files);
    app.add_flag("--raw-out", options.rawOutput, "OUTPUT is headerless (as --type raw)")
        ->group(files);
    app.add_option("--rate", options.rate, "the raw input's sample rate")
        ->option_text("N")
        ->check(WholeNumber(Options::kRateMin, Options::kRateMax))
        ->group(files);
    app.add_option("--out-rate", options.outRate, "the output's sample rate (default: the input's)")
        ->option_text("N")
        ->check(WholeNumber(Options::kRateMin, Options::kRateMax))
        ->group(files);
    app.add_flag("-q,--quiet", options.quiet,
                 "no progress bar and no advice (a recording cut short\n"
                 "or beyond full scale is still reported)")
        ->group(files);

    app.add_flag("-h,--help", options.help, "show this help and exit")->group("Information");
    app.add_flag("-V,--version", options.version, "show the version and exit")
        ->group("Information");
    // Takes the arguments that belong to no option. The empty group keeps it out of the help,
    // where the usage lines already show the files.
    app.add_option("files", options.files)->group("");
  }
};

// Checks the rules between options and settles the raw flags in `options`. File counts come before
// any look at the names, because Input() on an empty list throws std::out_of_range, which main
// would report as a failure rather than a usage error.
void CheckFiles(Options& options, bool raw, bool pointGiven) {
  const std::vector<std::string>& files = options.files;
  if (options.carrier && pointGiven) {
    throw UsageError("give --point or --carrier, not both");
  }
  if (options.findCarrier && (options.carrier || pointGiven)) {
    throw UsageError("--find-carrier finds the carrier: give no --point or --carrier with it");
  }
  if (options.outputDir) {
    if (files.empty()) {
      throw UsageError("--output-dir needs at least one INPUT");
    }
    for (const std::string& file : files) {
      if (file == "-") {
        throw UsageError("--output-dir takes files, not standard input");
      }
    }
    if (options.findCarrier) {
      throw UsageError("--find-carrier takes one INPUT, not --output-dir");
    }
  } else if (options.findCarrier) {
    if (files.empty() || files.size() > 2) {
      throw UsageError("--find-carrier takes an INPUT and, to write the sound, an OUTPUT");
    }
  } else if (files.size() > 2) {
    throw UsageError("give one INPUT and one OUTPUT, or --output-dir DIR for " +
                     std::to_string(files.size()) + " files");
  } else if (files.size() != 2) {
    throw UsageError("give an INPUT and an OUTPUT (- for standard input or output)");
  }
  if (options.jobs && !options.outputDir) {
    throw UsageError("--jobs is for --output-dir");
  }
  if (options.type && options.outputDir) {
    throw UsageError("--type is for one OUTPUT; with --output-dir each file keeps its format");
  }

  const bool inputIsStream = !options.outputDir && options.Input() == "-";
  const bool outputIsStream = !options.outputDir && options.Output() == "-";
  if (raw && !inputIsStream && !outputIsStream) {
    throw UsageError("--raw applies to an INPUT or OUTPUT of -, and neither is");
  }
  // --raw reaches only the side that is a stream: with "--raw - out.wav" the input becomes raw and
  // the output keeps the format of its extension.
  options.rawInput = options.rawInput || (raw && inputIsStream);
  options.rawOutput = options.rawOutput || (raw && outputIsStream) || options.type == "raw";
  if (options.rawOutput && options.Output().empty()) {
    throw UsageError("raw output needs an OUTPUT");
  }
  // After this check and the next, rawInput and rate are either both set or both unset;
  // SettingsArguments reads the rate on the strength of that.
  if (options.rawInput && !options.rate) {
    throw UsageError("raw input needs its rate: --rate N");
  }
  if (!options.rawInput && options.rate) {
    throw UsageError("--rate is for raw input only; the output's rate is --out-rate");
  }
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Parser parser;
  // CLI11 expects the program's name first, as main receives it. The other pointers lead into
  // `args`, which outlives the parse.
  std::vector<const char*> argv{kProgram};
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  try {
    parser.app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    throw UsageError(error.what());
  }
  // Looked at before --help and --version, so a mistyped option is reported even beside them.
  for (const std::string& extra : parser.app.remaining()) {
    if (extra == "--") {
      continue;  // the end of the options, which CLI11 hands back as an extra
    }
    throw UsageError((extra.starts_with("-") ? "unknown option " : "unexpected ") + extra);
  }
  Options options = parser.options;
  // Returned before CheckFiles, so that --help alone is not refused for lacking files.
  if (options.help || options.version) {
    return options;
  }
  // The count tells a point that was given from the default: "--point 4200 --carrier 3023" is
  // refused although 4200 is the default.
  CheckFiles(options, parser.raw, parser.app.count("--point") > 0);
  return options;
}

// What is written here is parsed again by ParseOptions, so it must pass CheckFiles: carrier or
// point, never both. --type, --raw and --find-carrier need no place, as CheckFiles refuses them
// with an output folder.
std::vector<std::string> SettingsArguments(const Options& options) {
  std::vector<std::string> args;
  if (options.carrier) {
    std::ostringstream carrier;
    // Seventeen significant digits bring back the same double; the stream's usual six would turn
    // 3023.456 into 3023.46.
    carrier.precision(17);
    carrier << *options.carrier;
    args.insert(args.end(), {"--carrier", carrier.str()});
  } else {
    args.insert(args.end(), {"--point", std::to_string(options.point)});
  }
  if (options.highpass) {
    args.insert(args.end(), {"--highpass", std::to_string(*options.highpass)});
  }
  if (options.rawInput) {
    args.insert(args.end(), {"--raw-in", "--rate", std::to_string(*options.rate)});
  }
  if (options.rawOutput) {
    args.emplace_back("--raw-out");
  }
  if (options.outRate) {
    args.insert(args.end(), {"--out-rate", std::to_string(*options.outRate)});
  }
  if (options.overwrite) {
    args.emplace_back("--overwrite");
  }
  if (options.quiet) {
    args.emplace_back("--quiet");
  }
  return args;
}

std::string HelpText() {
  Parser parser;
  return parser.app.help();
}

std::string VersionText() {
  // MIRROTONE_VERSION has to be a string literal, as it is joined to its neighbours at compile
  // time.
  return std::string(kProgram) + " (Mirrotone) " MIRROTONE_VERSION "\n";
}
