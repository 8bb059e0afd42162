// --jobs run as processes, for both programs: many archives at once show the
// transcript, leave the files and end with the status of one at a time; an
// interrupt stops every job.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "tests/end_to_end.h"

namespace {

class Jobs : public ProgramTest, public testing::WithParamInterface<ConverterProgram> {
 protected:
  Jobs() : ProgramTest(GetParam().path) {}

  std::string Block(const NoteFixture& note) const { return GetParam().block(note.title, note.text); }
};

// Every file under root, by its path from root, with its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    files[relative] = entry.is_regular_file() ? ReadFile(entry.path().string()) : std::string("<directory>");
  }
  return files;
}

// Waits until done() holds, for up to a minute; false if it never did.
template <typename Condition>
bool WaitUntil(Condition done) {
  for (int waited = 0; waited < 60000; ++waited) {
    if (done()) return true;
    usleep(1000);
  }
  return false;
}

}  // namespace

// Several archives, among them a collision of names, a damaged, a missing and
// an unreadable one and an output that exists: every transcript, file and
// status of --jobs=4 and -j 0 is that of one at a time.
TEST_P(Jobs, ManyAtOnceShowAndWriteWhatOneAtATimeDoes) {
  std::vector<NoteFixture> many;
  for (int i = 0; i < 300; ++i) many.push_back({"Note " + std::to_string(i), "a text of a few words", 0, {}});
  const std::vector<NoteFixture> two = {{"One", "1", 0, {}}, {"Two", "22222", 0, {}}};
  const std::string twoBytes = NotesFileBytes(20, two);
  Input("a.lmn", NotesFileBytes(20, many));
  Input("b.lmn", "not a notes file");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  Input("sub/a.lmn", twoBytes);
  Input("cut.lmn", twoBytes.substr(0, twoBytes.size() - 2));
  Input("empty.lmn", NotesFileHeaderBytes(20));
  ASSERT_EQ(mkdir((dir / "folder.lmn").c_str(), 0777), 0);
  Input("c.lmn", twoBytes);
  Input("d.lmn", NotesFileBytes(15, {{"Other", "x", 0, {}}}));
  std::vector<std::string> names = {"a", "b.lmn", "sub/a.lmn", "missing", "cut.lmn", "empty.lmn",
                                    "folder.lmn", "c.lmn", "d.lmn"};
  // Enough more that a job takes a run of several (with -j2), and names that
  // are one another's but for case or a number, in different runs.
  for (int i = 0; i < 30; ++i) {
    const std::string number = std::to_string(i);
    const std::string name = std::string("n").append(number).append(".lmn");
    Input(name, NotesFileBytes(20, {{std::string("N").append(number), std::string(static_cast<std::size_t>(i), 'x'), 0, {}}}));
    names.push_back(name);
  }
  Input("n7 (2).lmn", twoBytes);
  Input("sub/n7.lmn", twoBytes);
  Input("N5.LMN", twoBytes);
  for (const std::string name : {"sub/n7.lmn", "n7 (2).lmn", "N5.LMN", "sub/a.lmn"}) names.push_back(name);
  struct Row {
    const char* what;
    std::vector<std::string> options;
    std::string outputs;  // the folder the run writes into
    bool errorWithOutput;
  };
  const std::vector<Row> rows = {
      {"--output-dir, -y", {"-y", "--output-dir=od"}, "od", false},
      {"--output-dir, -n, 2>&1", {"-n", "--output-dir=od"}, "od", true},
      {"--output-dir, -q -y", {"-qy", "--output-dir=od"}, "od", false},
      {"--split, -y, 2>&1", {"-y", "--split=sp"}, "sp", true},
      {"--enex, --salvage, -n", {"-n", "--enex", "--salvage", "--output-dir=od"}, "od", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<ProgramRun> runs;
    std::vector<std::map<std::string, std::string>> trees;
    for (const std::string jobs : {"--jobs=1", "--jobs=4", "-j0", "-j2"}) {
      std::filesystem::remove_all(dir / row.outputs);
      ASSERT_EQ(mkdir((dir / row.outputs).c_str(), 0777), 0);
      // Outputs from before: replaced with -y, kept with -n.
      if (row.outputs == "od") {
        WriteFile(dir / "od/c.txt", "old");
        WriteFile(dir / "od/c.enex", "old");
      }
      std::vector<std::string> arguments = row.options;
      arguments.push_back(jobs);
      arguments.insert(arguments.end(), names.begin(), names.end());
      RunOptions options = InDirectory(dir.path);
      options.errorWithOutput = row.errorWithOutput;
      runs.push_back(RunProgram(program_, arguments, options));
      trees.push_back(Tree(dir / row.outputs));
    }
    // The runs compared did the work: the second a.lmn numbered (or, split,
    // refused), and more files than the folder had.
    const std::string clash = row.outputs == "od" ? "a (2)" : "\"sp/a\" is also the output of a.lmn";
    EXPECT_NE((runs[0].out + runs[0].err).find(clash), std::string::npos);
    EXPECT_GT(trees[0].size(), 3u);
    for (std::size_t at = 1; at < runs.size(); ++at) {
      EXPECT_EQ(runs[at].out, runs[0].out) << at;
      EXPECT_EQ(runs[at].err, runs[0].err) << at;
      EXPECT_EQ(runs[at].status, runs[0].status) << at;
      EXPECT_EQ(trees[at], trees[0]) << at;
    }
    EXPECT_EQ(runs[0].status, 2);
  }
}

// On a terminal, where the console and standard error meet and names are
// shown with visible control bytes, the screen is that of one at a time: the
// title, each archive's text, the messages between the dots, the end.
TEST_P(Jobs, OnATerminalTheScreenIsThatOfOneAtATime) {
  const std::string bytes = NotesFileBytes(20, {{"One", "1", 0, {}}, {"Two", "2", 0, {}}});
  Input("a.lmn", bytes);
  Input("cut.lmn", bytes.substr(0, bytes.size() - 1));
  Input("tab\tname.lmn", bytes);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  Input("sub/a.lmn", bytes);
  std::vector<std::string> screens;
  for (const std::string jobs : {"-j1", "-j4"}) {
    std::filesystem::remove_all(dir / "od");
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, program_, {"-y", jobs, "--output-dir=od", "a.lmn", "missing", "cut.lmn",
                                               "tab\tname.lmn", "sub/a.lmn"},
                           dir.path, "xterm"));
    EXPECT_EQ(WaitForExit(session), 2);
    screens.push_back(session.transcript);
  }
  EXPECT_EQ(screens[1], screens[0]);
  EXPECT_NE(screens[0].find("od/a (2).txt"), std::string::npos);
  EXPECT_NE(screens[0].find("Converting tab\\tname.lmn"), std::string::npos) << screens[0];
}

// The console on a file that an output would replace ends the run at that
// archive, before any later one, as one at a time does.
TEST_P(Jobs, TheConsoleAsAnOutputEndsTheRunThere) {
  for (const std::string name : {"a.lmn", "b.lmn", "c.lmn"}) Input(name, OneNoteFile({"One", "1", 0, {}}));
  std::vector<ProgramRun> runs;
  std::vector<std::map<std::string, std::string>> trees;
  for (const std::string jobs : {"-j1", "-j4"}) {
    std::filesystem::remove_all(dir / "od");
    ASSERT_EQ(mkdir((dir / "od").c_str(), 0777), 0);
    WriteFile(dir / "od/b.txt", "");
    RunOptions options = InDirectory(dir.path);
    options.outputFile = dir / "od/b.txt";
    runs.push_back(RunProgram(program_, {"-y", jobs, "--output-dir=od", "a.lmn", "b.lmn", "c.lmn"}, options));
    trees.push_back(Tree(dir / "od"));
  }
  EXPECT_EQ(runs[1].err, runs[0].err);
  EXPECT_EQ(runs[1].status, runs[0].status);
  EXPECT_EQ(trees[1], trees[0]);
  EXPECT_EQ(runs[0].status, 1);
  EXPECT_EQ(runs[0].err, "Standard output is the output file \"od/b.txt\".\n");
  EXPECT_EQ(DirectoryEntries(dir / "od"), (std::set<std::string>{"a.txt", "b.txt"}));
}

// More than one at a time cannot ask whether to replace an output; the value
// is a number of jobs.
TEST_P(Jobs, UsageErrors) {
  Input("a.lmn", OneNoteFile({"One", "1", 0, {}}));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-j", "2", "--output-dir=o", "a.lmn"}, "option '--jobs' needs '--yes' or '--no-clobber'"},
      {{"--jobs=0", "--split=s", "a.lmn", "a.lmn"}, "option '--jobs' needs '--yes' or '--no-clobber'"},
      {{"-y", "-jx", "--output-dir=o", "a.lmn"}, "invalid argument 'x' for '--jobs' (0 to 256, 0: one per processor)"},
      {{"-y", "--jobs=257", "--output-dir=o", "a.lmn"},
       "invalid argument '257' for '--jobs' (0 to 256, 0: one per processor)"},
      {{"-y", "--jobs=", "--output-dir=o", "a.lmn"}, "invalid argument '' for '--jobs' (0 to 256, 0: one per processor)"},
      {{"-y", "--jobs=-1", "--output-dir=o", "a.lmn"},
       "invalid argument '-1' for '--jobs' (0 to 256, 0: one per processor)"},
  };
  ExpectUsageErrors(GetParam().name, cases);
  EXPECT_EQ(DirectoryEntries(dir.path), (std::set<std::string>{"a.lmn"}));
  // One job is one at a time, asking as ever.
  const ProgramRun asked = Run({"-j1", "--output-dir=o", "a.lmn"});
  EXPECT_EQ(asked.status, 0) << asked.err;
}

// An interrupt while one archive waits on a FIFO and the others are done:
// every job stops, the archives done are shown in order, the waiting one's
// output from before is kept whole (its replacement removed), and the run
// ends as interrupted.
TEST_P(Jobs, AnInterruptStopsEveryJob) {
  const NoteFixture note{"One", "1", 0, {}};
  const std::string bytes = OneNoteFile(note);
  Input("a.lmn", bytes);
  Input("b.lmn", bytes);
  ASSERT_EQ(mkfifo((dir / "fifo.lmn").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "od").c_str(), 0777), 0);
  WriteFile(dir / "od/fifo.txt", "old");
  ProgramRun run;
  std::thread running([&] { run = Run({"-y", "-j", "4", "--output-dir=od", "fifo.lmn", "a.lmn", "b.lmn"}); });
  // The open returns once the first job has opened the FIFO; part of a note
  // keeps it reading.
  const int fifo = open((dir / "fifo.lmn").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, bytes.data(), bytes.size() - 1), static_cast<ssize_t>(bytes.size() - 1));
  // The two after it done and ended: the run and the waiting job are left.
  const bool settled = WaitUntil([&] {
    return ReadFile(dir / "od/a.txt") == Block(note) && ReadFile(dir / "od/b.txt") == Block(note) &&
           ProcessesIn(dir.path).size() == 2;
  });
  EXPECT_TRUE(settled);
  const pid_t program = RunIn(dir.path);
  EXPECT_GT(program, 0);
  if (program > 0) kill(program, SIGTERM);
  running.join();
  // Nobody reads the FIFO any more.
  pollfd reader{fifo, POLLOUT, 0};
  EXPECT_EQ(poll(&reader, 1, 0), 1);
  EXPECT_NE(reader.revents & POLLERR, 0);
  close(fifo);
  EXPECT_EQ(run.out, Intro + "Converting a.lmn to od/a.txt\n" + Converted(1) + "\nConverting b.lmn to od/b.txt\n" +
                         Converted(1));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(DirectoryEntries(dir / "od"), (std::set<std::string>{"a.txt", "b.txt", "fifo.txt"}));
  EXPECT_EQ(ReadFile(dir / "od/fifo.txt"), "old");
  EXPECT_EQ(ProcessesIn(dir.path), std::vector<pid_t>{});
}

// A job killed from elsewhere (the kernel out of memory, a user's kill -9)
// while its archive waits on a FIFO: the run stops every job as for a fatal
// failure and says on standard error which archive's conversion was ended
// and by what, where nothing else would; its status is the job's.
TEST_P(Jobs, AJobKilledFromElsewhereIsNamed) {
  const NoteFixture note{"One", "1", 0, {}};
  const std::string bytes = OneNoteFile(note);
  Input("a.lmn", bytes);
  ASSERT_EQ(mkfifo((dir / "fifo.lmn").c_str(), 0600), 0);
  ProgramRun run;
  std::thread running([&] { run = Run({"-qy", "-j", "2", "--output-dir=od", "a.lmn", "fifo.lmn"}); });
  const int fifo = open((dir / "fifo.lmn").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, bytes.data(), bytes.size() - 1), static_cast<ssize_t>(bytes.size() - 1));
  // The first done and its job ended: the run and the waiting job are left.
  const bool settled = WaitUntil(
      [&] { return ReadFile(dir / "od/a.txt") == Block(note) && ProcessesIn(dir.path).size() == 2; });
  EXPECT_TRUE(settled);
  const pid_t program = RunIn(dir.path);
  for (const pid_t pid : ProcessesIn(dir.path)) {
    if (pid != program) kill(pid, SIGKILL);
  }
  running.join();
  close(fifo);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, GetParam().name + ": fifo.lmn: its conversion was ended by signal 9 (Killed)\n");
  EXPECT_EQ(run.status, 128 + SIGKILL);
  EXPECT_EQ(ReadFile(dir / "od/a.txt"), Block(note));
  EXPECT_EQ(ProcessesIn(dir.path), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Jobs, testing::ValuesIn(ConverterPrograms),
                         [](const testing::TestParamInfo<ConverterProgram>& info) { return info.param.name; });
