/*
 * Runs one process per input file, several at once, and gathers their results in a single poll
 * loop. RunBatch settles the output names, then keeps up to the permitted number of children
 * going; Start launches each with its stderr on a pipe, ReadFrom collects the text, and the
 * closing of that pipe leads to Reap and Report. A stopping signal is only noted by the handler;
 * the loop passes it on, starts nothing more, waits for the remaining children and then ends this
 * process by the same signal.
 */
#include "cli/batch_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Written by the handler and read by the loop in RunBatch; 0 means that no signal has come.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void NoteStop(int signalNumber) {
  stopSignal = signalNumber;
}

// One file's process: its stderr comes back through a pipe, so that its
// messages are printed whole, on the line of the file they belong to.
struct Child {
  // Position in both the input and output lists, as children finish in any order.
  std::size_t index = 0;
  pid_t pid = -1;
  int errors = -1;  // the read end of its stderr
  std::string said;
};

Child Start(const std::string& program, const std::vector<std::string>& args, std::size_t index,
            const sigset_t& mask) {
  int pipeEnds[2];
  // Close-on-exec keeps these ends out of the other children; a sibling holding the write end
  // would delay the end of file that marks this child as finished. The dup2 copy on stderr does
  // not carry the flag.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The batch's own handlers are not the file's: it removes its partial output itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&defaults, signalNumber);
  }
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The batch blocks the stopping signals and a child inherits the mask, so without the caller's
  // earlier mask it would not react to a forwarded signal.
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  Child child;
  child.index = index;
  // posix_spawn returns the error number instead of setting errno.
  const int error =
      posix_spawn(&child.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's copy of the write end must go, or the read end would never report end of file.
  close(pipeEnds[1]);
  if (error != 0) {
    close(pipeEnds[0]);
    throw std::system_error(error, std::generic_category(), program);
  }
  child.errors = pipeEnds[0];
  return child;
}

// Reads what a child said; false once it has closed its stderr.
bool ReadFrom(Child& child) {
  char buffer[4096];
  const ssize_t got = read(child.errors, buffer, sizeof(buffer));
  if (got > 0) {
    child.said.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // An interrupted read counts as still open and is tried again after the next poll; end of file
  // or another error ends the reading.
  return got < 0 && errno == EINTR;
}

// Waits for a child whose stderr has closed; returns its exit status, or 128
// plus the signal that ended it.
int Reap(Child& child) {
  close(child.errors);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

void Report(const std::string& input, const std::string& output, int status,
            const std::string& said, bool quiet) {
  std::fputs(said.c_str(), stderr);
  if (status == 0) {
    if (!quiet) {
      std::printf("%s -> %s\n", input.c_str(), output.c_str());
      std::fflush(stdout);
    }
    return;
  }
  if (said.empty() && status > 128) {
    // Undoes the offset added by Reap: 143 - 128 = 15, which is named TERM.
    const char* name = sigabbrev_np(status - 128);
    std::fprintf(stderr, "mirrotone-invert: %s: stopped by SIG%s\n", input.c_str(),
                 name != nullptr ? name : "?");
  } else if (said.empty()) {
    std::fprintf(stderr, "mirrotone-invert: %s: failed with status %d\n", input.c_str(), status);
  }
}

}  // namespace

// Only the last path component is kept, so a/x.wav and b/x.wav clash. A path ending in a slash has
// an empty name and is refused.
std::vector<std::string> BatchOutputs(const std::vector<std::string>& inputs,
                                      const std::string& outputDir) {
  std::vector<std::string> outputs;
  std::map<std::string, std::string> taken;
  for (const std::string& input : inputs) {
    const fs::path name = fs::path(input).filename();
    if (name.empty() || name == "." || name == "..") {
      throw UsageError(input + ": not a file name to write under");
    }
    const std::string output = (fs::path(outputDir) / name).string();
    // emplace leaves an existing entry alone, so at->second is still the earlier input for the
    // message.
    if (auto [at, added] = taken.emplace(output, input); !added) {
      throw UsageError(input + " and " + at->second + " would both be written to " + output);
    }
    outputs.push_back(output);
  }
  return outputs;
}

int RunBatch(const Options& options, const std::string& program) {
  const std::vector<std::string>& inputs = options.files;
  // Name clashes throw here, before the folder is created or any process started.
  const std::vector<std::string> outputs = BatchOutputs(inputs, *options.outputDir);
  std::error_code error;
  fs::create_directories(*options.outputDir, error);
  if (error) {
    throw std::runtime_error(*options.outputDir + ": " + error.message());
  }
  const std::vector<std::string> settings = SettingsArguments(options);
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  const std::size_t jobs = static_cast<std::size_t>(
      options.jobs.value_or(static_cast<int>(std::max(1U, std::thread::hardware_concurrency()))));

  // The stopping signals are held except while waiting, so that one that comes
  // just before the wait still ends it.
  sigset_t stopping;
  sigset_t usual;
  sigemptyset(&stopping);
  struct sigaction stop {};
  stop.sa_handler = NoteStop;
  sigemptyset(&stop.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stopping, signalNumber);
    sigaction(signalNumber, &stop, nullptr);
  }
  sigprocmask(SIG_BLOCK, &stopping, &usual);

  std::vector<Child> running;
  std::size_t next = 0;
  std::size_t failed = 0;
  int forwarded = 0;
  while (next < inputs.size() || !running.empty()) {
    // Forwarded once only; a non-zero value also stops new files from being started.
    if (stopSignal != 0 && forwarded == 0) {
      forwarded = stopSignal;
      for (const Child& child : running) {
        kill(child.pid, forwarded);
      }
    }
    while (forwarded == 0 && next < inputs.size() && running.size() < jobs) {
      std::vector<std::string> args = settings;
      // By convention "--" ends the options, so an input name starting with a dash is still a
      // file.
      args.insert(args.end(), {"--", inputs[next], outputs[next]});
      running.push_back(Start(program, args, next, usual));
      ++next;
    }
    // Inputs not yet started would otherwise keep the loop going.
    if (forwarded != 0 && running.empty()) {
      break;
    }
    std::vector<pollfd> waiting;
    for (const Child& child : running) {
      waiting.push_back({child.errors, POLLIN, 0});
    }
    // ppoll swaps in the usual mask and waits as one atomic step, so signals are delivered only
    // here.
    if (ppoll(waiting.data(), waiting.size(), nullptr, &usual) < 0) {
      continue;  // a signal: looked at above
    }
    // Going backwards, an erase moves only entries already visited, and waiting[i] still matches
    // running[i].
    for (std::size_t i = running.size(); i-- > 0;) {
      if (waiting[i].revents == 0 || ReadFrom(running[i])) {
        continue;
      }
      Child child = running[i];
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      const int status = Reap(child);
      failed += status != 0 ? 1 : 0;
      Report(inputs[child.index], outputs[child.index], status, child.said, options.quiet);
    }
  }
  if (forwarded != 0) {
    // The default action must be back and the signal unblocked before raising it, so that the
    // caller sees a process ended by that signal instead of an exit status.
    std::signal(forwarded, SIG_DFL);
    sigprocmask(SIG_SETMASK, &usual, nullptr);
    std::raise(forwarded);
  }
  sigprocmask(SIG_SETMASK, &usual, nullptr);
  if (failed > 0) {
    std::fprintf(stderr, "mirrotone-invert: %zu of %zu files failed\n", failed, inputs.size());
    return 1;
  }
  return 0;
}
