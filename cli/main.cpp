// mirrotone-invert: the window's inverter for recordings and pipes.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/file_run.h"
#include "cli/options.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void Complain(const std::string& message) {
  std::fprintf(stderr, "mirrotone-invert: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    }
    if (options.version) {
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    }
    // Each file of a batch runs in this same program, by its own path.
    return options.outputDir ? RunBatch(options, "/proc/self/exe") : RunFile(options);
  } catch (const UsageError& error) {
    Complain(std::string(error.what()) + " (see --help)");
    return kExitUsage;
  } catch (const std::exception& error) {
    Complain(error.what());
    return kExitFailure;
  }
}
