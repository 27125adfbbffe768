// Outputs kept safe: what is replaced only when asked, links followed and kept,
// streams written into, and nothing half-written left behind.
#include "cli/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "cli/cli_sounds.h"
#include "cli/options.h"
#include "cli/sound_file_writer.h"

namespace {

namespace fs = std::filesystem;

// Reads byte for byte, whitespace included. A file that cannot be opened gives "", the same as an
// empty one.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) {
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // before the function returns.
  std::ofstream(path, std::ios::binary) << text;
}

void WriteAll(int fd, const std::string& text) {
  // A failed ASSERT leaves only this helper, not the test that called it, and it compiles only in
  // a function returning void.
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

mode_t Mode(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  // Keeps the permission bits with setuid, setgid and sticky, and drops the file type, so the
  // result compares directly with values such as 0640.
  return status.st_mode & 07777;
}

// The names in a directory, hidden ones too.
std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order; sorted, the names can be compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Everything a reader gets from a FIFO or pipe until its writers close it.
std::future<std::string> ReadUntilTheEnd(const fs::path& fifo) {
  // The reader needs a thread of its own, since opening a FIFO normally waits for the other end; a
  // deferred task would not start until get(). The path is captured by value because the task
  // outlives this call. The future's destructor waits for the task too, so a test that never opens
  // the writing end hangs.
  return std::async(std::launch::async, [fifo] {
    std::ifstream in(fifo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
}

// The mask belongs to the whole process and can only be read by setting it, so the constructor
// does both at once. The destructor puts it back even when a failed ASSERT leaves the test early.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ~ScopedUmask() { umask(previous_); }

 private:
  mode_t previous_ = 0;
};

TEST(ChooseOutputActionTest, ReplacesOnlyWhenAskedAndWritesStreamsDirectly) {
  using enum OutputKind;
  using enum OutputAction;
  // For a regular file, overwrite is decided first: an unwritable one without it is refused as
  // existing, and only with it as denied. A directory is refused either way, and streams are
  // written into without being asked.
  const struct {
    OutputKind kind;
    bool writable;
    bool overwrite;
    OutputAction action;
  } cases[] = {
      {kMissing, true, false, kCreateBeside},
      {kMissing, true, true, kCreateBeside},
      {kRegular, true, false, kRefuseExisting},
      {kRegular, false, false, kRefuseExisting},
      {kRegular, true, true, kReplaceBeside},
      {kRegular, false, true, kRefuseDenied},
      {kDirectory, true, false, kRefuseDirectory},
      {kDirectory, true, true, kRefuseDirectory},
      {kFifo, true, false, kWriteInto},
      {kCharacterDevice, true, false, kWriteInto},
      {kDescriptor, true, false, kWriteInto},
      {kDescriptor, true, true, kWriteInto},
      {kOther, true, true, kRefuseKind},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseOutputAction(c.kind, c.writable, c.overwrite), c.action)
        << static_cast<int>(c.kind) << " writable " << c.writable << " overwrite " << c.overwrite;
  }
}

TEST(DescriptorOfPathTest, NamesOnlyThisProcesssDescriptors) {
  // 4242 is passed as the process's own id, so /proc/4242/fd/5 is descriptor 5 and /proc/4243/fd/5
  // is somebody else's. A missing number, a trailing letter, a number too large for int and a
  // relative path all give nothing.
  const struct {
    const char* path;
    std::optional<int> descriptor;
  } cases[] = {
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/fd/7", 7},
      {"/proc/self/fd/12", 12},
      {"/proc/thread-self/fd/3", 3},
      {"/proc/4242/fd/5", 5},
      {"/proc/4243/fd/5", std::nullopt},
      {"/dev/fd/", std::nullopt},
      {"/dev/fd/1x", std::nullopt},
      {"/dev/fd/99999999999", std::nullopt},
      {"dev/stdout", std::nullopt},
      {"/dev/null", std::nullopt},
      {"out.wav", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescriptorOfPath(c.path, 4242), c.descriptor) << c.path;
  }
}

// Googletest builds a new fixture, and with it directory_, for every test. The tests rely on this
// when they compare the whole listing with the names they expect: any leftover partial file makes
// the comparison fail.
class OutputFileTest : public testing::Test {
 protected:
  fs::path At(const std::string& name) const { return directory_.path() / name; }

  // Writes `text` to the output and commits it.
  static void WriteAndCommit(OutputFile& output, const std::string& text) {
    WriteAll(output.Descriptor(), text);
    output.Commit();
  }

  ScratchDirectory directory_;
};

TEST_F(OutputFileTest, ANewFileAppearsOnlyOnCommitWithTheUsualPermissions) {
  // A new file's usual 0666 less the mask 027 gives the 0640 expected below; a file created
  // private, or one ignoring the mask, would show another mode.
  const ScopedUmask mask(027);
  {
    OutputFile output(At("new.wav").string(), false);
    EXPECT_TRUE(output.Seekable());
    EXPECT_TRUE(output.Replaceable());
    WriteAll(output.Descriptor(), "sound");
    // Before the commit the only name is the hidden partial one: the output's own name does not
    // exist yet, so nobody can open it half-written.
    const std::vector<std::string> names = Names(directory_.path());
    ASSERT_EQ(names.size(), 1U);
    EXPECT_TRUE(names[0].starts_with(".new.wav.partial-")) << names[0];
    output.Commit();
  }
  EXPECT_EQ(Names(directory_.path()), std::vector<std::string>{"new.wav"});
  EXPECT_EQ(Contents(At("new.wav")), "sound");
  EXPECT_EQ(Mode(At("new.wav")), 0640U);

  // Not committed: nothing is left.
  { OutputFile output(At("failed.wav").string(), false); }
  EXPECT_EQ(Names(directory_.path()), std::vector<std::string>{"new.wav"});
}

TEST_F(OutputFileTest, AnExistingFileIsReplacedOnlyWithOverwriteKeepingItsPermissions) {
  WriteText(At("o.wav"), "old");
  // An unusual mode, which common umasks do not give a new file, so finding it again at the end
  // shows that it was taken from the old file.
  ASSERT_EQ(chmod(At("o.wav").c_str(), 0604), 0);
  try {
    OutputFile output(At("o.wav").string(), false);
    FAIL() << "an existing file was opened without overwrite";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()),
              At("o.wav").string() + ": exists; --overwrite replaces it");
  }
  // A run that fails keeps it as it was.
  {
    OutputFile output(At("o.wav").string(), true);
    // Destroyed without Commit: these bytes must never reach o.wav, which still holds "old"
    // afterwards.
    WriteAll(output.Descriptor(), "half");
  }
  EXPECT_EQ(Contents(At("o.wav")), "old");
  {
    OutputFile output(At("o.wav").string(), true);
    WriteAndCommit(output, "new");
  }
  // A single name: the partial files of both the abandoned run and the committed one are gone.
  EXPECT_EQ(Names(directory_.path()), std::vector<std::string>{"o.wav"});
  EXPECT_EQ(Contents(At("o.wav")), "new");
  EXPECT_EQ(Mode(At("o.wav")), 0604U);
}

// The message refusing `path` with overwrite, or "" when it was opened; as
// nobody when run as root, who may write any file.
std::string RefusalOf(const fs::path& path) {
  // Only constructs the output, with nothing written or committed, so the file keeps its contents
  // even if the opening succeeds.
  const auto refusal = [&path]() -> std::string {
    try {
      OutputFile output(path.string(), true);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  };
  if (geteuid() != 0) {
    return refusal();
  }
  int ends[2];
  if (pipe(ends) != 0) {
    return "no pipe";
  }
  // Giving up root cannot be undone, so a child does it and the tests go on as root. The child's
  // memory is its own, so the message comes back through the pipe.
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    constexpr uid_t kNobody = 65534;
    // The order matters: changing groups needs root, so setuid comes last. The first step that
    // fails ends the chain, and its message matches no expected refusal.
    const std::string message =
        setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0
            ? refusal()
            : "cannot become nobody";
    const bool sent =
        write(ends[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    // Leaves at once, without destructors or exit handlers; returning instead would run the
    // remaining tests a second time in the child.
    _exit(sent ? 0 : 1);
  }
  // While the parent holds a writing end open, its read below would never see the end of the pipe.
  close(ends[1]);
  std::string message;
  char buffer[256];
  for (ssize_t got = 0; (got = read(ends[0], buffer, sizeof(buffer))) > 0;) {
    message.append(buffer, static_cast<std::size_t>(got));
  }
  close(ends[0]);
  // Waits only after the pipe is drained, so a child blocked on a full pipe cannot stall both
  // sides.
  waitpid(child, nullptr, 0);
  return message;
}

TEST_F(OutputFileTest, AReadOnlyFileIsRefused) {
  // Others may reach the file (for nobody), not write it.
  ASSERT_EQ(chmod(directory_.path().c_str(), 0755), 0);
  WriteText(At("ro.wav"), "old");
  ASSERT_EQ(chmod(At("ro.wav").c_str(), 0444), 0);
  // Overwrite is given here, so the refusal comes from the permissions and not from the file's
  // existence.
  EXPECT_EQ(RefusalOf(At("ro.wav")), At("ro.wav").string() + ": Permission denied");
  EXPECT_EQ(Contents(At("ro.wav")), "old");
}

TEST_F(OutputFileTest, LinksAreFollowedToTheirTargetWhichIsWrittenBesideItself) {
  fs::create_directory(At("sounds"));
  WriteText(At("sounds/real.wav"), "old");
  ASSERT_EQ(chmod(At("sounds/real.wav").c_str(), 0600), 0);
  // A chain, relative links each resolved from its own folder.
  fs::create_symlink("sounds/real.wav", At("second"));
  // The chain is first.wav, second, sounds/real.wav.
  fs::create_symlink("second", At("first.wav"));
  {
    OutputFile output(At("first.wav").string(), true);
    // The partial file is beside the target: the rename stays in its folder.
    EXPECT_EQ(Names(At("sounds")).size(), 2U);
    WriteAndCommit(output, "new");
  }
  // Renaming over the given path would have put a regular file in place of the link.
  EXPECT_TRUE(fs::is_symlink(At("first.wav")));
  EXPECT_TRUE(fs::is_symlink(At("second")));
  EXPECT_EQ(Contents(At("sounds/real.wav")), "new");
  EXPECT_EQ(Mode(At("sounds/real.wav")), 0600U);
  EXPECT_EQ(Names(At("sounds")), std::vector<std::string>{"real.wav"});

  // A dangling link's target is created; nothing is replaced, so no overwrite is needed.
  fs::create_symlink(At("sounds/made.wav"), At("dangling.wav"));
  {
    OutputFile output(At("dangling.wav").string(), false);
    WriteAndCommit(output, "made");
  }
  EXPECT_TRUE(fs::is_symlink(At("dangling.wav")));
  EXPECT_EQ(Contents(At("sounds/made.wav")), "made");

  // A loop.
  fs::create_symlink("loop-b", At("loop-a"));
  // loop-a leads to loop-b and back, so there is no target to write beside.
  fs::create_symlink("loop-a", At("loop-b"));
  try {
    OutputFile output(At("loop-a").string(), true);
    FAIL() << "a loop of links was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              At("loop-a").string() + ": Too many levels of symbolic links");
  }
}

TEST_F(OutputFileTest, DirectoriesAndMissingFoldersAreRefusedNamingTheOutput) {
  fs::create_directory(At("folder"));
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {At("folder").string(), ": Is a directory"},
      {At("none/x.wav").string(), ": cannot write beside it: No such file or directory"},
  };
  for (const auto& c : cases) {
    // Overwrite must make no difference here: both values give the same message.
    for (const bool overwrite : {false, true}) {
      try {
        OutputFile output(c.path, overwrite);
        ADD_FAILURE() << c.path << " was opened";
      } catch (const UsageError& error) {
        // Caught ahead of runtime_error so that a refusal of this type fails the test even when
        // its text is right.
        ADD_FAILURE() << c.path << ": a usage error: " << error.what();
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), c.path + c.message);
      }
    }
  }
  // The refusals leave no partial file, and the missing folder "none" is not created.
  EXPECT_EQ(Names(directory_.path()), std::vector<std::string>{"folder"});
}

TEST_F(OutputFileTest, AFileThatAppearsWhileANewOneIsWrittenIsKept) {
  OutputFile output(At("raced.wav").string(), false);
  WriteAll(output.Descriptor(), "ours");
  WriteText(At("raced.wav"), "theirs");
  // The path was free when the output was opened, so the constructor's check cannot catch this;
  // Commit itself has to refuse a name taken since.
  EXPECT_THROW(output.Commit(), UsageError);
  EXPECT_EQ(Contents(At("raced.wav")), "theirs");
}

TEST_F(OutputFileTest, StreamsAreWrittenIntoWithoutOverwrite) {
  // A FIFO, with its reader.
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
  std::future<std::string> fromFifo = ReadUntilTheEnd(At("fifo"));
  {
    OutputFile output(At("fifo").string(), false);
    EXPECT_FALSE(output.Seekable());
    EXPECT_FALSE(output.Replaceable());
    WriteAndCommit(output, "through the fifo");
  }
  // The block above has ended by now: a writing end still held by the output would keep the reader
  // waiting for its end of file, and get() with it.
  EXPECT_EQ(fromFifo.get(), "through the fifo");
  // Written into, not replaced by a regular file of the same name.
  EXPECT_TRUE(fs::is_fifo(At("fifo")));

  // A pipe named by its descriptor, as /dev/stdout names standard output.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  {
    OutputFile output("/dev/fd/" + std::to_string(ends[1]), false);
    EXPECT_FALSE(output.Seekable());
    WriteAndCommit(output, "through the pipe");
  }
  close(ends[1]);
  char got[64] = {};
  // "through the pipe" is 16 bytes, already waiting in the pipe. The rest of the zeroed buffer
  // ends the string for the next line.
  EXPECT_EQ(read(ends[0], got, sizeof(got)), 16);
  EXPECT_EQ(std::string(got), "through the pipe");
  close(ends[0]);

  // A character device.
  {
    OutputFile output("/dev/null", false);
    WriteAndCommit(output, "nowhere");
  }
  // No partial file was made for any of the streams.
  EXPECT_EQ(Names(directory_.path()), std::vector<std::string>{"fifo"});
}

TEST_F(OutputFileTest, ASignalRemovesThePartialFile) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    // Each signal has to end a process, so a child takes it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        OutputFile output(At("x.wav").string(), false);
        if (write(output.Descriptor(), "half", 4) == 4) {
          raise(signalNumber);
        }
      } catch (...) {
      }
      // Reached only if the signal did not kill the child; the normal exit then fails the
      // WIFSIGNALED check.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must die of the signal itself, not exit with a code after cleaning up, so that
    // whoever started it sees the true cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << signalNumber;
    // Death by a signal unwinds no stack, so the output's destructor cannot be what removed the
    // partial file.
    EXPECT_TRUE(Names(directory_.path()).empty()) << signalNumber;
  }
}

TEST(FormatForPathTest, TheExtensionChoosesAndAnUnknownOneIsACommandLineMistake) {
  // Markers for the table, not formats: each real entry combines libsndfile's container and
  // encoding bits, which give neither 0 nor -1.
  constexpr int kUsage = 0;
  constexpr int kDirectory = -1;
  const struct {
    const char* path;
    int format;
  } cases[] = {
      {"o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"dir.d/O.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"o.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"o.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"o.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
      // Streams without an extension get WAV, as standard output does.
      {"/dev/stdout", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"/dev/fd/1", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"/dev/null", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"o.xyz", kUsage},
      {"o", kUsage},
      {"dir.d/o", kUsage},
      {"/", kDirectory},
  };
  // The table also shows that case is ignored (O.FLAC) and that a dot in a folder's name is no
  // extension (dir.d/o).
  for (const auto& c : cases) {
    if (c.format == kUsage) {
      EXPECT_THROW(FormatForPath(c.path), UsageError) << c.path;
    } else if (c.format == kDirectory) {
      try {
        FormatForPath(c.path);
        ADD_FAILURE() << c.path << " was given a format";
      } catch (const UsageError& error) {
        ADD_FAILURE() << c.path << ": a usage error: " << error.what();
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), std::string(c.path) + ": Is a directory");
      }
    } else {
      EXPECT_EQ(FormatForPath(c.path), c.format) << c.path;
    }
  }
}

// A sound file written to a FIFO, saved as a file from what its reader got,
// then read: its rate, channels and the frames it held.
struct Written {
  // Zeroed because sf_open, when reading, expects the format field to be 0.
  SF_INFO info{};
  sf_count_t frames = 0;
};

Written WrittenThroughAFifo(const fs::path& fifo, const fs::path& saved, int format) {
  std::future<std::string> bytes = ReadUntilTheEnd(fifo);
  {
    OutputFile output(fifo.string(), false);
    const auto sink =
        OpenSoundFileSink(output.Descriptor(), output.Seekable(), fifo.string(), format, 16000, 2);
    // Interleaved stereo: 2000 values are 1000 frames.
    const std::vector<short> frames(2 * 1000, 1234);
    sink->Write(frames);
    // Finish comes before Commit, so that whatever the sink still has to write reaches the
    // descriptor while the output is open.
    sink->Finish();
    output.Commit();
  }
  std::ofstream(saved, std::ios::binary) << bytes.get();
  Written written;
  SNDFILE* file = sf_open(saved.c_str(), SFM_READ, &written.info);
  EXPECT_NE(file, nullptr) << saved << ": " << sf_strerror(nullptr);
  if (file != nullptr) {
    // Room for 2000 frames, twice what was sent, so surplus frames would be counted as well as
    // missing ones.
    std::vector<short> samples(2 * 2000);
    written.frames = sf_readf_short(file, samples.data(), 2000);
    sf_close(file);
  }
  return written;
}

// libsndfile refuses WAV on a pipe; FLAC goes, its length left unsaid.
TEST_F(OutputFileTest, WavAndFlacGoThroughAFifo) {
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
  // One FIFO serves both formats in turn: each call starts a reader and waits for its end before
  // returning.
  for (const auto& [name, format] : {std::pair<std::string, int>{"saved.wav", SF_FORMAT_WAV},
                                     std::pair<std::string, int>{"saved.flac", SF_FORMAT_FLAC}}) {
    const Written written = WrittenThroughAFifo(At("fifo"), At(name), format | SF_FORMAT_PCM_16);
    EXPECT_EQ(written.frames, 1000) << name;
    EXPECT_EQ(written.info.channels, 2) << name;
    EXPECT_EQ(written.info.samplerate, 16000) << name;
  }
}

}  // namespace
