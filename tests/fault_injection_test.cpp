// Both programs with one system call on the input or the output failed at a
// time, at every point a run reaches: each failure must give its documented
// outcome, and the input must never change.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "notesfile/notes_format.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/signals.h"
#include "testkit/notes_builder.h"
#include "testkit/reference_model.h"
#include "testkit/test_support.h"
#include "testkit/transcript.h"

namespace {

constexpr int Eio = 5;
constexpr int ShortRead = 100;
constexpr int ShortWrite = 101;
const std::string InputName = "notes.lmn";
const std::string OutputName = "out.txt";
const std::string ReplacementName = "out.txt.partial";
const std::string OldOutput = "the old output";
const std::string Question = "Output file \"out.txt\" exists.  OK to replace?\n\n";

struct Scenario {
  const char* what;
  std::string bytes;
  std::vector<NoteFixture> notes;  // the complete notes, in file order
  bool outputExists = false;       // an old output is there and is replaced after "y"
  bool threadsRefused = false;     // no thread can be started: full buffers are written at once
  int threadsStarted = -1;         // only this many threads can be started; -1: any number
  std::vector<std::string> options = {};  // given before the file names
};

struct Program {
  const char* path;
  std::string (*block)(std::string_view title, std::string_view text);
  std::string name;
};

const Program Programs[] = {{LMNPLAIN_PATH, ReferencePlainBlock, "lmnplain"},
                            {LMNWRAP_PATH, ReferenceWrappedBlock, "lmnwrap"}};

// The system's reason for each action, as standard error names it.
std::string ReasonOf(const std::string& action) {
  if (action == "ENOSPC") return "No space left on device";
  if (action == "EDQUOT") return "Disk quota exceeded";
  if (action == "eof") return "short write";
  return "Input/output error";
}

// What a fatal failure at site means for the reason line: "writing out.txt".
std::string FatalAction(const char* site) {
  const std::string at(site);
  if (at == "0001:0010" || at == "0001:0020") return "reading " + InputName;
  if (at == "0001:0030") return "closing " + InputName;
  if (at == "0002:0010") return "writing " + OutputName;
  if (at == "0002:0020") return "closing " + OutputName;
  if (at == "0002:0040") return "emptying " + OutputName;
  return "removing " + OutputName;
}

// One call on one of the files as the shim logged it.
struct ReachedCall {
  std::string call;  // "input.read" and so on
  int occurrence = 0;
  std::size_t consoleBytes = 0;  // what the program had shown before it
  int onMainThread = 1;
  std::size_t index = 0;         // its place among all the calls of the run
};

constexpr std::size_t NotReached = static_cast<std::size_t>(-1);

enum class OutputState { Absent, Old, Exactly, PrefixOf, AbsentOrEmpty };

struct Outcome {
  std::string out;
  std::string err;
  int status = 0;
  OutputState output = OutputState::Absent;
  std::string outputBytes;  // for Exactly and PrefixOf
};

std::string FatalReport(int error, const char* site) {
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at %s.\n", error, site);
  return report;
}

std::string OutputOfNotes(const Program& program, const std::vector<NoteFixture>& notes, std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count && i < notes.size(); ++i) {
    bytes += program.block(notes[i].title, notes[i].text.substr(0, notes[i].text.find('\0')));
  }
  return bytes;
}

class FaultTable {
 public:
  FaultTable(const Scenario& scenario, const Program& program) : scenario_(scenario), program_(program) {}

  ProgramRun Run(const std::string& plan, const std::string& log = "") {
    WriteFile(dir_ / InputName, scenario_.bytes);
    std::remove((dir_ / OutputName).c_str());
    if (scenario_.outputExists) WriteFile(dir_ / OutputName, OldOutput);
    RunOptions options = InDirectory(dir_.path, scenario_.outputExists ? "y\n" : "");
    options.environment = {"LD_PRELOAD=" LMN_FAULT_SHIM_PATH, "LMN_FAULT_INPUT=" + InputName,
                           "LMN_FAULT_OUTPUT=" + OutputName, "LMN_FAULT_REPLACEMENT=" + ReplacementName,
                           "LMN_FAULT_PLAN=" + plan};
    if (!log.empty()) options.environment.push_back("LMN_FAULT_LOG=" + log);
    if (scenario_.threadsRefused) options.environment.push_back("LMN_FAULT_NO_THREADS=1");
    if (scenario_.threadsStarted >= 0) options.environment.push_back("LMN_FAULT_THREADS=" + std::to_string(scenario_.threadsStarted));
    std::vector<std::string> arguments = scenario_.options;
    arguments.insert(arguments.end(), {InputName, OutputName});
    return RunProgram(program_.path, arguments, options);
  }

  // The fault-free run, and every call on the two files that it makes.
  void Survey() {
    const std::string log = dir_ / "calls.log";
    baseline_ = Run("", log);
    baselineOutput_ = PathExists(dir_ / OutputName) ? ReadFile(dir_ / OutputName) : "";
    baselineErased_ = !PathExists(dir_ / OutputName);
    std::istringstream lines(ReadFile(log));
    for (ReachedCall call; lines >> call.call >> call.occurrence >> call.consoleBytes >> call.onMainThread;) {
      call.index = calls_.size();
      if (call.call == "output.truncate" && emptiedAt_ == NotReached) emptiedAt_ = call.index;
      if (call.call == "replacement.open" && replacementFrom_ == NotReached) replacementFrom_ = call.index;
      if (call.call == "replacement.close") replacementUntil_ = call.index;
      if (call.call == "output.unlink" && erasedAt_ == NotReached) erasedAt_ = call.index;
      calls_.push_back(call);
    }
    std::remove(log.c_str());
  }

  const std::vector<ReachedCall>& Calls() const { return calls_; }
  const ProgramRun& Baseline() const { return baseline_; }
  // The output as the last run left it.
  bool OutputExists() const { return PathExists(dir_ / OutputName); }
  std::string OutputNow() const { return ReadFile(dir_ / OutputName); }
  const std::string& BaselineOutput() const { return baselineOutput_; }

  std::string Dialogue() const { return Intro + (scenario_.outputExists ? Question : ""); }

  Outcome Normal() const {
    return {baseline_.out, baseline_.err, baseline_.status,
            baselineErased_ ? OutputState::Absent : OutputState::Exactly, baselineOutput_};
  }

  // The output as a failure of call leaves it: an old output stays as it was
  // until it is emptied for the first note, one erased is gone, and any other
  // holds what was written out of the notes.
  OutputState StateAt(const ReachedCall& call, OutputState written) const {
    if (erasedAt_ != NotReached && call.index > erasedAt_) return OutputState::Absent;
    if (replacementUntil_ != NotReached) return call.index <= replacementUntil_ ? OutputState::Old : written;
    if (scenario_.outputExists && (emptiedAt_ == NotReached || call.index <= emptiedAt_)) return OutputState::Old;
    return written;
  }

  // True while the new file that replaces an old output is being written:
  // an end then keeps the old file and says so.
  bool Replacing(const ReachedCall& call) const {
    return replacementFrom_ != NotReached && call.index > replacementFrom_ && call.index <= replacementUntil_;
  }

  Outcome Fatal(const ReachedCall& call, int error, const char* site, const std::string& action) const {
    const std::string kept =
        Replacing(call) ? program_.name + ": " + OutputName + ": not replaced, the old file was kept\n" : "";
    return {baseline_.out.substr(0, call.consoleBytes),
            FatalReport(error, site) + program_.name + ": " + FatalAction(site) + ": " + ReasonOf(action) + "\n" + kept,
            error & 0xFF, StateAt(call, OutputState::PrefixOf),
            OutputOfNotes(program_, scenario_.notes, scenario_.notes.size())};
  }

  // A failed write of a whole buffer: the file holds the buffers before it.
  // The last write, at the closing, comes from the main thread in order; a
  // full buffer is written while the next are filled, and its failure shows
  // when its memory is needed again, in the note that fills the last of the
  // others, or before the summary when no note does.
  Outcome FailedWrite(const ReachedCall& call, int error, const std::string& action) const {
    const std::size_t written = (call.occurrence - 1) * OutputBufferSize;
    Outcome outcome = Fatal(call, error, "0002:0010", action);
    outcome.output = OutputState::Exactly;
    outcome.outputBytes = baselineOutput_.substr(0, written);
    const std::size_t nextFull = written + OutputBufferCount * OutputBufferSize;
    if (written + OutputBufferSize >= baselineOutput_.size()) return outcome;
    std::size_t shown = 0;
    while (shown < scenario_.notes.size() && OutputOfNotes(program_, scenario_.notes, shown).size() <= nextFull) ++shown;
    outcome.out = Dialogue() + Dots(shown);
    return outcome;
  }

  // Ends in the dialogue with message; the reason line names the file the failed call was on.
  Outcome EndsInDialogue(const ReachedCall& call, const std::string& message, OutputState output) const {
    const std::string& file = call.call.rfind("input.", 0) == 0 ? InputName : OutputName;
    return {baseline_.out.substr(0, call.consoleBytes) + message + "\n",
            program_.name + ": " + file + ": Input/output error\n", 1, output, ""};
  }

  // What the documented behaviour makes of the call failing with action.
  Outcome Expect(const ReachedCall& call, const std::string& action) const {
    const int error = action == "EIO" ? Eio : (action == "eof" || action == "ENOSPC" || action == "EDQUOT") ? ShortWrite : 0;
    const OutputState untouched = scenario_.outputExists ? OutputState::Old : OutputState::Absent;
    const std::string& c = call.call;
    // A partial or interrupted transfer is carried on.
    if (action.rfind("at-most-", 0) == 0 || action == "EINTR") return Normal();
    // The look at an existing output's first bytes, before the question: a
    // failure only leaves it unrecognised as a notes file.
    if (scenario_.outputExists && call.consoleBytes < Dialogue().size() &&
        (c == "output.open" || c == "output.read" || c == "output.close")) {
      return Normal();
    }
    if (c == "input.stat") {
      // The existence test; the second look, for the output-is-input check, may fail unseen.
      if (call.occurrence > 1) return Normal();
      return EndsInDialogue(call, "Input file \"" + InputName + "\" couldn't be found.", untouched);
    }
    // The same-file check and the existence test: an output that seems not to
    // exist is created anew, and when it is there after all, it is asked about.
    if (c == "output.stat") return Normal();
    if (c == "input.open" || (c == "input.fstat" && call.occurrence == 1)) {
      return EndsInDialogue(call, "Unable to open input file.", untouched);
    }
    if (c == "input.fstat") return Fatal(call, Eio, "0001:0010", action);
    if (c == "input.read") {
      const std::size_t dots = call.consoleBytes - Dialogue().size();
      if (dots == 0) return Fatal(call, Eio, "0001:0020", action);  // the signature probe
      // A failure in the first note leaves an old output untouched and erases a new one.
      Outcome outcome{baseline_.out.substr(0, call.consoleBytes) + "Error reading input file.\n" + Closing,
                      program_.name + ": " + InputName + ": reading note " + std::to_string(dots) + ": Input/output error\n", 2,
                      dots > 1 ? OutputState::Exactly : untouched, OutputOfNotes(program_, scenario_.notes, dots - 1)};
      return outcome;
    }
    if (c == "input.close") {
      // The output is closed first, so it is whole (or erased) by then.
      Outcome outcome = Fatal(call, Eio, "0001:0030", action);
      outcome.outputBytes = baselineOutput_;
      outcome.output = StateAt(call, OutputState::Exactly);
      return outcome;
    }
    if (c == "output.open") return EndsInDialogue(call, "Unable to open output file.", untouched);
    // A file created and then found unusable is erased again.
    if (c == "output.fstat") return EndsInDialogue(call, "Unable to open output file.", untouched);
    // An old output is emptied when the first note is about to be written.
    if (c == "output.truncate") return Fatal(call, Eio, "0002:0040", action);
    if (c == "output.flock") {
      if (action != "EWOULDBLOCK") return Normal();  // a file system without locks
      // Another run holds the file: it is left to that run, even when created here.
      Outcome outcome = EndsInDialogue(call, "Output file \"" + OutputName + "\" is in use.",
                                       scenario_.outputExists ? OutputState::Old : OutputState::AbsentOrEmpty);
      outcome.err = program_.name + ": " + OutputName + ": is in use by another run\n";
      return outcome;
    }
    // An old output is replaced by way of a new file beside it: a failure
    // before the new one is in place keeps the old file whole, and says so.
    if (c == "replacement.open") return Normal();  // written in place instead
    if (c == "replacement.write" || c == "replacement.close") {
      Outcome outcome = c == "replacement.write" ? FailedWrite(call, error, action)
                                                 : Fatal(call, error, "0002:0020", action);
      outcome.output = OutputState::Old;
      return outcome;
    }
    // The old file, never written when replaced so, is let go at the end.
    if (c == "output.close" && scenario_.outputExists) return Normal();
    if (c == "output.write") return FailedWrite(call, error, action);
    if (c == "output.close") {
      Outcome outcome = Fatal(call, error, "0002:0020", action);
      outcome.outputBytes = baselineOutput_;
      // Everything was written out before the close; an output erased before it is gone.
      outcome.output = StateAt(call, OutputState::Exactly);
      return outcome;
    }
    // A name gone before the deletion is what the deletion was for (the shim
    // only says so: the empty file stays).
    if (c == "output.unlink" && action == "ENOENT") {
      Outcome outcome = Normal();
      outcome.output = OutputState::AbsentOrEmpty;
      return outcome;
    }
    // The erase's look at the name and the deletion itself.
    if (c == "output.lstat" || c == "output.unlink") return Fatal(call, Eio, "0002:0030", action);
    ADD_FAILURE() << "no documented outcome for " << c;
    return Normal();
  }

  void Check(const std::string& plan, const Outcome& expected) {
    const ProgramRun run = Run(plan);
    const std::string where = std::string(scenario_.what) + ", " + program_.path + ", " + plan;
    EXPECT_EQ(run.signal, 0) << where;
    EXPECT_EQ(run.status, expected.status) << where;
    EXPECT_EQ(run.out, expected.out) << where;
    EXPECT_EQ(run.err, expected.err) << where;
    EXPECT_EQ(ReadFile(dir_ / InputName), scenario_.bytes) << where << ": input changed";
    EXPECT_FALSE(PathExists(dir_ / ReplacementName)) << where << ": replacement left";
    const bool exists = PathExists(dir_ / OutputName);
    const std::string output = exists ? ReadFile(dir_ / OutputName) : "";
    switch (expected.output) {
      case OutputState::Absent:
        EXPECT_FALSE(exists) << where;
        break;
      case OutputState::Old:
        EXPECT_EQ(output, OldOutput) << where;
        break;
      case OutputState::Exactly:
        EXPECT_TRUE(exists) << where;
        EXPECT_EQ(output, expected.outputBytes) << where;
        break;
      case OutputState::PrefixOf:
        EXPECT_TRUE(exists) << where;
        EXPECT_EQ(expected.outputBytes.compare(0, output.size(), output), 0) << where << ": not a prefix";
        break;
      case OutputState::AbsentOrEmpty:
        EXPECT_EQ(output, "") << where;
        break;
    }
    ++rows;
  }

  int rows = 0;

 private:
  const Scenario& scenario_;
  const Program& program_;
  TempDir dir_;
  ProgramRun baseline_;
  std::string baselineOutput_;
  bool baselineErased_ = false;
  std::vector<ReachedCall> calls_;
  std::size_t emptiedAt_ = NotReached;  // the first truncation of the output
  // The creation and the closing of the new file that replaces an old output.
  std::size_t replacementFrom_ = NotReached;
  std::size_t replacementUntil_ = NotReached;
  std::size_t erasedAt_ = NotReached;   // the erase of the output
};

// The actions tried on each kind of call: an error everywhere, and for the
// transfers also partial ones, a full disk and nothing transferred.
std::vector<std::string> ActionsFor(const std::string& call) {
  if (call == "output.write" || call == "replacement.write") return {"EIO", "ENOSPC", "EDQUOT", "eof", "at-most-1", "EINTR"};
  if (call == "output.close" || call == "replacement.close") return {"EIO", "ENOSPC", "EDQUOT"};
  if (call == "replacement.open") return {"EIO", "EACCES", "ENOSPC"};
  if (call == "input.read") return {"EIO", "at-most-1", "EINTR"};
  if (call == "output.flock") return {"ENOLCK", "EWOULDBLOCK"};
  if (call == "output.unlink") return {"EIO", "ENOENT"};
  return {"EIO"};
}

std::vector<Scenario> Scenarios() {
  const std::vector<NoteFixture> sample = SampleNotes();
  const std::string sampleBytes = NotesFileBytes(SampleVersion, sample);
  std::size_t sixthStart = NotesFileHeaderSize;
  for (std::size_t i = 0; i < 5; ++i) sixthStart += NoteBytes(sample[i]).size();

  // Larger than the read-ahead and the output buffer, so that reads and
  // writes also happen in the middle of the walk.
  std::string words;
  while (words.size() < 50000) words += "a few words of a long diary entry, written on and on ";
  const std::vector<NoteFixture> large = {
      {"First", words, 0, {}}, {"Blocks", "after 255 blocks", 255, {}}, {"Second", words, 1, {}},
      {"Third", words, 0, {}}, {"Last", "short", 0, {}}};

  // Output of several buffers, cut at other points by each program.
  std::vector<NoteFixture> many;
  for (int i = 0; i < 26; ++i) many.push_back({"Part " + std::to_string(i), words.substr(0, 40000 + 997 * i), 0, {}});
  const std::string manyBytes = NotesFileBytes(20, many);

  const NoteFixture first{"Only", "its text is cut", 2, {}};
  return {
      {"the sample", sampleBytes, sample, false},
      {"the sample cut in its sixth note", sampleBytes.substr(0, sixthStart + 300),
       std::vector<NoteFixture>(sample.begin(), sample.begin() + 5), false},
      {"a large file replacing an old output", NotesFileBytes(20, large), large, true},
      {"a file cut in its first note", NotesFileBytes(15, {first}).substr(0, NotesFileHeaderSize + NoteHeaderSize + 100), {}, false},
      {"a file whose output fills several buffers", manyBytes, many, false},
      {"the same with no thread to be had", manyBytes, many, false, true},
  };
}

}  // namespace

TEST(FaultInjection, EveryFailedCallGivesItsDocumentedOutcome) {
  int rows = 0;
  for (const Scenario& scenario : Scenarios()) {
    for (const Program& program : Programs) {
      FaultTable table(scenario, program);
      table.Survey();
      ASSERT_FALSE(table.Calls().empty()) << "the shim saw no call: " << scenario.what;
      const std::string reason = PredictConversion(scenario.bytes, InputName).reason;
      EXPECT_EQ(table.Baseline().err, reason.empty() ? "" : program.name + ": " + reason) << scenario.what;
      // Every full buffer is written by the writer thread, or at once without it.
      const std::size_t outputSize = table.BaselineOutput().size();
      const std::size_t handedOver = scenario.threadsRefused || outputSize == 0 ? 0 : (outputSize - 1) / OutputBufferSize;
      EXPECT_EQ(std::count_if(table.Calls().begin(), table.Calls().end(),
                              [](const ReachedCall& c) { return c.call == "output.write" && c.onMainThread == 0; }),
                static_cast<std::ptrdiff_t>(handedOver))
          << scenario.what;
      for (const ReachedCall& call : table.Calls()) {
        for (const std::string& action : ActionsFor(call.call)) {
          const std::string plan = call.call + ":" + std::to_string(call.occurrence) + ":" + action;
          table.Check(plan, table.Expect(call, action));
        }
      }
      rows += table.rows;
    }
  }
  std::printf("fault table: %d rows\n", rows);
}

TEST(FaultInjection, AFileReadAheadFailsAsOneReadAtNeedAndWrittenInOrder) {
  // A file large enough that both programs have its chunks read ahead by the
  // reader thread (and lmnwrap its notes written aside by worker threads):
  // each of its reads failed or cut short gives the outcome documented for a
  // run that reads each chunk only when the walk needs it and writes each
  // note itself (no thread to be had), which the survey of that run
  // predicts; and so does that run. So does each failed or cut short write
  // of the output, whose failure shows in the same note.
  std::string words;
  while (words.size() < 60000) words += "a page of a long diary, read ahead while the last is written ";
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 80; ++i) notes.push_back({"Day " + std::to_string(i), words.substr(0, 50000 + 113 * i), 0, {}});
  const std::string bytes = NotesFileBytes(20, notes);
  ASSERT_GE(static_cast<std::int64_t>(bytes.size()), ReadAheadThreadMinimum);
  const Scenario ahead{"a file read ahead", bytes, notes, false, false};
  const Scenario atNeed{"the same read at need", bytes, notes, false, true};
  for (const Program& program : Programs) {
    FaultTable threaded(ahead, program);
    FaultTable unthreaded(atNeed, program);
    threaded.Survey();
    unthreaded.Survey();
    const auto readsOffMain = std::count_if(threaded.Calls().begin(), threaded.Calls().end(), [](const ReachedCall& c) {
      return c.call == "input.read" && c.onMainThread == 0;
    });
    EXPECT_GT(readsOffMain, 30) << program.name << ": the chunks were not read ahead";
    EXPECT_EQ(threaded.Baseline().out, unthreaded.Baseline().out);
    EXPECT_EQ(threaded.BaselineOutput(), unthreaded.BaselineOutput());
    for (const ReachedCall& call : unthreaded.Calls()) {
      if (call.call != "input.read" && call.call != "output.write") continue;
      for (const std::string& action : ActionsFor(call.call)) {
        const std::string plan = call.call + ":" + std::to_string(call.occurrence) + ":" + action;
        const Outcome expected = unthreaded.Expect(call, action);
        unthreaded.Check(plan, expected);
        threaded.Check(plan, expected);
      }
    }
  }
}

TEST(FaultInjection, AConvertedFileWrittenAsideFailsAsWrittenInOrder) {
  // lmnwrap converting a file large enough for its notes written aside, the
  // workers converting the blocks too: the run, and each failed read and
  // each failed or cut short write in it, gives exactly what the run that
  // writes and converts each note itself (no thread to be had) gives, in the
  // same note. Long notes with an 8-bit letter in each few words, some with
  // one in each few bytes (whose conversion grows past the room the workers
  // convert in), and short ones, many to a batch, in turn.
  std::string words;
  while (words.size() < 60000) words += "a page of a long diary, caf\x82 cr\xE8me \xC4\xC4 read ahead while it is written ";
  std::string dense;
  while (dense.size() < 30000) dense += "\x82\x8A\xC4 \xE9\x80\xB0 \xDB\xDC\r\n";
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 3000; ++i) {
    notes.push_back({"Line " + std::to_string(i), (i % 7 == 0 ? dense : words).substr(0, 40 + 13 * (i % 60)), 0, {}});
    if (i % 40 == 0) notes.push_back({"Day " + std::to_string(i), words.substr(0, 30000 + 211 * (i / 40)), 0, {}});
    if (i % 300 == 0) notes.push_back({"Dense " + std::to_string(i), dense.substr(0, 20000 + 9 * i), 0, {}});
  }
  const std::string bytes = NotesFileBytes(20, notes);
  ASSERT_GE(static_cast<std::int64_t>(bytes.size()), ReadAheadThreadMinimum);
  const Program& wrap = Programs[1];
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-u", "--eol=lf"}, {"-c", "CP437"}}) {
    const Scenario ahead{"a converted file written aside", bytes, notes, false, false, -1, options};
    const Scenario inOrder{"the same written in order", bytes, notes, false, true, -1, options};
    FaultTable threaded(ahead, wrap);
    FaultTable unthreaded(inOrder, wrap);
    threaded.Survey();
    unthreaded.Survey();
    const std::string what = options[0] + " " + options[1];
    EXPECT_EQ(threaded.Baseline().status, 0) << what;
    EXPECT_EQ(threaded.Baseline().out, unthreaded.Baseline().out) << what;
    EXPECT_EQ(threaded.Baseline().err, unthreaded.Baseline().err) << what;
    EXPECT_TRUE(threaded.BaselineOutput() == unthreaded.BaselineOutput()) << what << ": the output differs";
    // Converted: larger than the notes' own bytes, and no CR left with --eol=lf.
    EXPECT_GT(threaded.BaselineOutput().size(), OutputOfNotes(wrap, notes, notes.size()).size()) << what;
    if (options[1] == "--eol=lf") {
      EXPECT_EQ(threaded.BaselineOutput().find('\r'), std::string::npos) << what;
    }
    std::size_t writes = 0;
    for (const ReachedCall& call : unthreaded.Calls()) {
      if (call.call != "input.read" && call.call != "output.write") continue;
      writes += call.call == "output.write" ? 1 : 0;
      for (const std::string action : {"EIO", "ENOSPC"}) {
        if (call.call == "input.read" && action != std::string("EIO")) continue;
        const std::string plan = call.call + ":" + std::to_string(call.occurrence) + ":" + action;
        // What the run in order made of the failure, taken as the outcome expected of both.
        const ProgramRun run = unthreaded.Run(plan);
        const bool exists = unthreaded.OutputExists();
        const Outcome expected{run.out, run.err, run.status, exists ? OutputState::Exactly : OutputState::Absent,
                               exists ? unthreaded.OutputNow() : ""};
        EXPECT_NE(run.status, 0) << what << ", " << plan;
        threaded.Check(plan, expected);
      }
    }
    EXPECT_GT(writes, 16u) << what;
  }
}

TEST(FaultInjection, ALargeFileWithSomeThreadsStartedRunsAsWithNone) {
  // The writer, the reader and the workers are started one by one, and any of
  // them can be refused: with only the first one, two, three or four
  // started, the run of a file large enough for all of them gives the
  // transcript, output and status of the run that starts none, and so does
  // a failed read and a failed write in its middle, and standard output as a
  // pipe that nobody reads.
  std::string words;
  while (words.size() < 60000) words += "a page of a long diary, read ahead while the last is written ";
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 90; ++i) notes.push_back({"Day " + std::to_string(i), words.substr(0, 45000 + 217 * i), 0, {}});
  for (int i = 0; i < 3000; ++i) notes.push_back({"Line " + std::to_string(i), words.substr(0, 40 + i % 700), 0, {}});
  const std::string bytes = NotesFileBytes(20, notes);
  ASSERT_GE(static_cast<std::int64_t>(bytes.size()), ReadAheadThreadMinimum);
  const Scenario noThread{"no thread", bytes, notes, false, true};
  std::vector<Scenario> someThreads;
  for (int started = 1; started <= 4; ++started) someThreads.push_back({"some threads", bytes, notes, false, false, started});
  TempDir pipeDir;
  WriteFile(pipeDir / InputName, bytes);
  const auto intoClosedPipe = [&](const Program& program, const std::string& threads) {
    RunOptions options = InDirectory(pipeDir.path);
    options.closedConsole = true;
    options.environment = {"LD_PRELOAD=" LMN_FAULT_SHIM_PATH, threads};
    return RunProgram(program.path, {InputName, "-"}, options);
  };
  for (const Program& program : Programs) {
    FaultTable none(noThread, program);
    const ProgramRun noneIntoPipe = intoClosedPipe(program, "LMN_FAULT_NO_THREADS=1");
    EXPECT_EQ(noneIntoPipe.status, 141) << program.name;
    none.Survey();
    std::vector<ReachedCall> middle;
    for (const char* name : {"input.read", "output.write"}) {
      std::vector<ReachedCall> calls;
      for (const ReachedCall& call : none.Calls()) {
        if (call.call == name) calls.push_back(call);
      }
      ASSERT_GT(calls.size(), 4u) << program.name << " " << name;
      middle.push_back(calls[calls.size() / 2]);
    }
    for (const Scenario& scenario : someThreads) {
      const std::string what = program.name + " with " + std::to_string(scenario.threadsStarted) + " threads";
      FaultTable some(scenario, program);
      some.Survey();
      EXPECT_EQ(some.Baseline().out, none.Baseline().out) << what;
      EXPECT_EQ(some.Baseline().status, none.Baseline().status) << what;
      EXPECT_TRUE(some.BaselineOutput() == none.BaselineOutput()) << what << ": the output differs";
      for (const ReachedCall& call : middle) {
        const std::string plan = call.call + ":" + std::to_string(call.occurrence) + ":" + ActionsFor(call.call).front();
        some.Check(plan, none.Expect(call, ActionsFor(call.call).front()));
      }
      const ProgramRun intoPipe = intoClosedPipe(program, "LMN_FAULT_THREADS=" + std::to_string(scenario.threadsStarted));
      EXPECT_EQ(intoPipe.err, noneIntoPipe.err) << what << " into a closed pipe";
      EXPECT_EQ(intoPipe.status, noneIntoPipe.status) << what << " into a closed pipe";
    }
  }
}

TEST(FaultInjection, FaultsThatOnlyTogetherReachAPath) {
  const std::vector<NoteFixture> notes = SampleNotes();
  const std::string bytes = NotesFileBytes(SampleVersion, notes);
  struct Row {
    const char* what;
    std::string plan;
    std::string out;
    std::string err;
    int status;
    bool outputErased;
    std::size_t outputBytes;  // how much of the converted notes the output keeps
  };
  const std::string readError = Intro + "Error reading input file.\n" + Closing;
  // The reason lines follow "PROGRAM: ".
  std::vector<Row> rows = {
      {"the probe reads nothing", "input.read:1:eof", Intro,
       FatalReport(ShortRead, "0001:0020") + "PROGRAM: reading notes.lmn: the file ended early\n", ShortRead, false, 0},
      // The probe gets the signature only; the file then seems to end, or fails, under the header.
      {"the file ends under its header", "input.read:1:at-most-16,input.read:2:eof,input.read:3:eof", readError,
       "PROGRAM: notes.lmn: cut short in the file header at byte 16\n", 2, true, 0},
      {"the header read fails", "input.read:1:at-most-16,input.read:2:eof,input.read:3:EIO", readError,
       "PROGRAM: notes.lmn: reading the file header: Input/output error\n", 2, true, 0},
      // The output is written out before the summary, which a failure then never follows.
      {"the disk fills after a partial write", "output.write:1:at-most-1000,output.write:2:ENOSPC",
       Intro + Dots(notes.size()),
       FatalReport(ShortWrite, "0002:0010") + "PROGRAM: writing out.txt: No space left on device\n", ShortWrite, false,
       1000},
  };
#ifndef LMN_SANITIZED_BUILD
  // The sanitizers bring their own allocator, which the shim cannot reach.
  // The input's buffer is reserved first, then the output's, of another size.
  static_assert(InputBufferSize != OutputBufferSize);
  const std::string inputAllocation = "memory.alloc:" + std::to_string(InputBufferSize) + ":";
  const std::string outputAllocation = "memory.alloc:" + std::to_string(OutputBufferSize) + ":";
  const std::string noMemory = Intro + "Unable to allocate memory buffer.\n";
  const std::string noMemoryReason = "PROGRAM: reserving the buffers: Cannot allocate memory\n";
  rows.push_back({"the input's buffer cannot be reserved", inputAllocation + "ENOMEM", noMemory, noMemoryReason, 1, true, 0});
  rows.push_back({"no output buffer can be reserved", outputAllocation + "ENOMEM", noMemory, noMemoryReason, 1, true, 0});
  for (std::size_t buffer = 1; buffer <= OutputBufferCount; ++buffer) {
    rows.push_back({"an output buffer cannot be reserved", outputAllocation + "only-" + std::to_string(buffer), noMemory,
                    noMemoryReason, 1, true, 0});
  }
#endif
  for (const Program& program : Programs) {
    const std::string converted = OutputOfNotes(program, notes, notes.size());
    for (const Row& row : rows) {
      TempDir dir;
      WriteFile(dir / InputName, bytes);
      RunOptions options = InDirectory(dir.path, "");
      options.environment = {"LD_PRELOAD=" LMN_FAULT_SHIM_PATH, "LMN_FAULT_INPUT=" + InputName,
                             "LMN_FAULT_OUTPUT=" + OutputName, "LMN_FAULT_PLAN=" + row.plan};
      const ProgramRun run = RunProgram(program.path, {InputName, OutputName}, options);
      EXPECT_EQ(run.out, row.out) << row.what << ", " << program.path;
      std::string err = row.err;
      for (std::size_t at = err.find("PROGRAM"); at != std::string::npos; at = err.find("PROGRAM")) {
        err.replace(at, 7, program.name);
      }
      EXPECT_EQ(run.err, err) << row.what;
      EXPECT_EQ(run.status, row.status) << row.what;
      EXPECT_EQ(ReadFile(dir / InputName), bytes) << row.what << ": input changed";
      if (row.outputErased) {
        EXPECT_FALSE(PathExists(dir / OutputName)) << row.what;
      } else {
        EXPECT_EQ(ReadFile(dir / OutputName), converted.substr(0, row.outputBytes)) << row.what;
      }
    }
  }
}

#ifndef LMN_SANITIZED_BUILD
// Memory that runs out once the run is under way (a note's text as UTF-8 for
// JSON Lines or ENEX, 3,001 bytes and its end) is a fatal failure like a
// failed write: told, an output being replaced kept, never an abort.
TEST(FaultInjection, AnAllocationThatFailsMidRunIsAFatalFailure) {
  const std::string bytes = NotesFileBytes(20, {{"One", std::string(3001, 'x'), 0, {}}});
  const std::string plan = "LMN_FAULT_PLAN=memory.alloc:3002:ENOMEM";
  for (const Program& program : Programs) {
    for (const std::string format : {"--json", "--enex"}) {
      for (const bool replacing : {false, true}) {
        SCOPED_TRACE(std::string(program.name) + " " + format + (replacing ? ", replacing" : ""));
        TempDir dir;
        WriteFile(dir / InputName, bytes);
        if (replacing) WriteFile(dir / "out.x", OldOutput);
        RunOptions options = InDirectory(dir.path, "");
        options.environment = {"LD_PRELOAD=" LMN_FAULT_SHIM_PATH, plan};
        const ProgramRun run = RunProgram(program.path, {"-qy", format, InputName, "out.x"}, options);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, ENOMEM);
        EXPECT_EQ(run.err, FatalReport(ENOMEM, "0003:0010") + program.name + ": converting " + InputName +
                               ": Cannot allocate memory\n" +
                               (replacing ? program.name + ": out.x: not replaced, the old file was kept\n" : ""));
        if (replacing) {
          EXPECT_EQ(ReadFile(dir / "out.x"), OldOutput);
        }
        EXPECT_EQ(ReadFile(dir / InputName), bytes);
      }
    }
  }
}
#endif

TEST(FaultInjection, AnOutputFoundToBeTheInputOnlyWhenOpenedIsRefused) {
  // The input's look-up for the same-file check fails, so only the opened
  // output shows that it is the input under another name.
  TempDir dir;
  // Not a notes file, which would be refused as the output before the question.
  const std::string bytes = "precious, never to be lost";
  WriteFile(dir / InputName, bytes);
  ASSERT_EQ(link((dir / InputName).c_str(), (dir / "hard.txt").c_str()), 0);
  for (const Program& program : Programs) {
    RunOptions options = InDirectory(dir.path, "y\n");
    options.environment = {"LD_PRELOAD=" LMN_FAULT_SHIM_PATH, "LMN_FAULT_INPUT=" + InputName,
                           "LMN_FAULT_OUTPUT=hard.txt", "LMN_FAULT_PLAN=input.stat:2:EIO"};
    const ProgramRun run = RunProgram(program.path, {InputName, "hard.txt"}, options);
    EXPECT_EQ(run.out, Intro + "Output file \"hard.txt\" exists.  OK to replace?\n\n" +
                           "Output file \"hard.txt\" is the input file.\n")
        << program.path;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / InputName), bytes) << "input changed";
  }
}

TEST(FaultInjection, ASecondRunOnTheSameOutputLeavesItToTheFirst) {
  // The first run is held at its writing of the output, with the file open
  // and locked; a second run on the same output meanwhile must not erase,
  // empty or write it, and the first then finishes its output whole.
  const std::vector<NoteFixture> notes = SampleNotes();
  for (const Program& program : Programs) {
    SCOPED_TRACE(program.path);
    TempDir dir;
    const std::string bytes = NotesFileBytes(SampleVersion, notes);
    WriteFile(dir / InputName, bytes);
    WriteFile(dir / "empty.lmn", NotesFileHeaderBytes(SampleVersion));
    int reached[2];
    int resume[2];
    ASSERT_EQ(pipe(reached), 0);
    ASSERT_EQ(pipe(resume), 0);
    RunOptions first = InDirectory(dir.path);
    first.environment = {"LD_PRELOAD=" LMN_FAULT_SHIM_PATH, "LMN_FAULT_INPUT=" + InputName,
                         "LMN_FAULT_OUTPUT=" + OutputName, "LMN_FAULT_PLAN=output.write:1:pause",
                         "LMN_FAULT_PAUSE=" + std::to_string(reached[1]) + "," + std::to_string(resume[0])};
    ProgramRun firstRun;
    std::thread running([&] { firstRun = RunProgram(program.path, {InputName, OutputName}, first); });

    pollfd waitFor{reached[0], POLLIN, 0};
    const bool held = poll(&waitFor, 1, 60000) == 1;
    EXPECT_TRUE(held) << "the first run never reached its writing";
    if (held) {
      // One with no notes, which would erase an output it made, and one with
      // notes, which would empty and write it.
      for (const std::string& input : {std::string("empty.lmn"), InputName}) {
        const ProgramRun second = RunProgram(program.path, {input, OutputName}, InDirectory(dir.path, "y\n"));
        EXPECT_EQ(second.out, Intro + Question + "Output file \"out.txt\" is in use.\n") << input;
        EXPECT_EQ(second.status, 1) << input;
        EXPECT_TRUE(PathExists(dir / OutputName)) << input;
      }
    }
    ASSERT_EQ(write(resume[1], "g", 1), 1);
    running.join();
    for (int fd : {reached[0], reached[1], resume[0], resume[1]}) close(fd);
    EXPECT_EQ(firstRun.out, Intro + Converted(notes.size()) + Closing);
    EXPECT_EQ(firstRun.status, 0);
    EXPECT_EQ(ReadFile(dir / OutputName), OutputOfNotes(program, notes, notes.size()));
  }
}

TEST(FaultInjection, ASplitRunEndedEarlyKeepsEveryWholeNoteInTheIndex) {
  // A run of --split ended by a failure or an interrupt: every note's file
  // that is whole has its index line, and the report names the file that failed.
  const std::vector<NoteFixture> notes = {
      {"First", "one", 0, {}}, {"Second", "two", 0, {}}, {"Third", "three", 0, {}}, {"Fourth", "four", 0, {}}};
  const std::string bytes = NotesFileBytes(20, notes);
  struct Row {
    const char* what;
    std::string file;  // the note's file (or the index) that the plan is for
    std::string plan;
    int status;
    std::string shown;  // after the introduction
    std::string err;    // after "PROGRAM: "
    std::size_t indexed;  // the notes whose files are whole and in the index
    std::set<std::string> entries;
  };
  const std::set<std::string> throughThird = {"First.txt", "Second.txt", "Third.txt", "index.tsv"};
  // The note's file that a failure stopped is taken away again: no file is
  // left that the index does not list.
  const std::set<std::string> throughSecond = {"First.txt", "Second.txt", "index.tsv"};
  const std::vector<Row> rows = {
      {"the disk fills in the third note's file", "Third.txt", "output.write:1:ENOSPC", ShortWrite, Dots(3),
       FatalReport(ShortWrite, "0002:0010") + "PROGRAM: writing out/Third.txt: No space left on device\n", 2, throughSecond},
      {"the disk fills after part of the third note's file", "Third.txt", "output.write:1:at-most-3,output.write:2:ENOSPC",
       ShortWrite, Dots(3),
       FatalReport(ShortWrite, "0002:0010") + "PROGRAM: writing out/Third.txt: No space left on device\n", 2, throughSecond},
      {"the third note's file fails at its closing", "Third.txt", "output.close:1:EIO", Eio, Dots(3),
       FatalReport(Eio, "0002:0020") + "PROGRAM: closing out/Third.txt: Input/output error\n", 2, throughSecond},
      {"the index cannot be written", "index.tsv", "output.write:1:ENOSPC", ShortWrite, Dots(1),
       FatalReport(ShortWrite, "0002:0010") + "PROGRAM: writing out/index.tsv: No space left on device\n", 0,
       {"index.tsv"}},
      // The index is closed before the summary, which a failure then never follows.
      {"the index fails at its closing", "index.tsv", "output.close:1:EIO", Eio, Dots(4),
       FatalReport(Eio, "0002:0020") + "PROGRAM: closing out/index.tsv: Input/output error\n", 4,
       {"First.txt", "Second.txt", "Third.txt", "Fourth.txt", "index.tsv"}},
      // The index holds every line by then: the input's closing cannot cost it any.
      {"the input's closing fails", "index.tsv", "input.close:1:EIO", Eio, Converted(4),
       FatalReport(Eio, "0001:0030") + "PROGRAM: closing notes.lmn: Input/output error\n", 4,
       {"First.txt", "Second.txt", "Third.txt", "Fourth.txt", "index.tsv"}},
      {"interrupted while the third note's file is written", "Third.txt", "output.write:1:interrupt", 255, Dots(3), "",
       3, throughThird},
      {"interrupted as the index is created", "index.tsv", "output.open:1:interrupt", 255, Dots(1), "", 1,
       {"First.txt", "index.tsv"}},
  };
  for (const Program& program : Programs) {
    for (const Row& row : rows) {
      const std::string where = std::string(row.what) + ", " + program.name;
      TempDir dir;
      WriteFile(dir / InputName, bytes);
      RunOptions options = InDirectory(dir.path, "");
      options.environment = {"LD_PRELOAD=" LMN_FAULT_SHIM_PATH, "LMN_FAULT_INPUT=" + InputName,
                             "LMN_FAULT_OUTPUT=" + row.file, "LMN_FAULT_PLAN=" + row.plan};
      const ProgramRun run = RunProgram(program.path, {"--split=out", InputName}, options);
      EXPECT_EQ(run.out, Intro + row.shown) << where;
      std::string err = row.err;
      if (const std::size_t at = err.find("PROGRAM"); at != std::string::npos) err.replace(at, 7, program.name);
      EXPECT_EQ(run.err, err) << where;
      EXPECT_EQ(run.status, row.status) << where;
      EXPECT_EQ(DirectoryEntries(dir / "out"), row.entries) << where;
      std::string index;
      for (std::size_t i = 0; i < row.indexed; ++i) {
        const std::string name = notes[i].title + ".txt";
        index += std::to_string(i + 1) + "\t" + name + "\t" + notes[i].title + "\t" +
                 std::to_string(notes[i].text.size()) + "\n";
        const std::string block = program.block("T", notes[i].text);
        EXPECT_EQ(ReadFile(dir / ("out/" + name)), block.substr(5, block.size() - 9)) << where;
      }
      EXPECT_EQ(ReadFile(dir / "out/index.tsv"), index) << where;
      EXPECT_EQ(ReadFile(dir / InputName), bytes) << where << ": input changed";
    }
    // A run started with interrupts blocked keeps them blocked: the one sent
    // while a note is written never arrives, and every note is converted.
    TempDir dir;
    WriteFile(dir / InputName, bytes);
    RunOptions options = InDirectory(dir.path, "");
    options.environment = {"LD_PRELOAD=" LMN_FAULT_SHIM_PATH, "LMN_FAULT_INPUT=" + InputName,
                           "LMN_FAULT_OUTPUT=Second.txt", "LMN_FAULT_PLAN=output.write:1:interrupt"};
    sigset_t interrupt, before;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &interrupt, &before), 0);
    const ProgramRun run = RunProgram(program.path, {"-q", "--split=out", InputName}, options);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
    EXPECT_EQ(run.status, 0) << program.name;
    EXPECT_EQ(DirectoryEntries(dir / "out").size(), notes.size() + 1) << program.name;
  }
}

TEST(FaultInjection, AReplacementThatEndsEarlyKeepsTheOldOutput) {
  // Each fault is planned for the old file written in place and for the new
  // file that replaces it, whichever the run writes.
  const std::vector<NoteFixture> notes = SampleNotes();
  const std::string bytes = NotesFileBytes(SampleVersion, notes);
  struct Row {
    const char* what;
    std::string plan;
    int status;
    std::string err;  // after "PROGRAM: "
  };
  const std::string kept = "PROGRAM: out.txt: not replaced, the old file was kept\n";
  const std::vector<Row> rows = {
      {"a full disk", "output.write:1:ENOSPC,replacement.write:1:ENOSPC", ShortWrite,
       FatalReport(ShortWrite, "0002:0010") + "PROGRAM: writing out.txt: No space left on device\n" + kept},
      {"a failed close", "output.close:2:EIO,replacement.close:1:EIO", Eio,
       FatalReport(Eio, "0002:0020") + "PROGRAM: closing out.txt: Input/output error\n" + kept},
      {"an interrupt", "output.write:1:interrupt,replacement.write:1:interrupt", InterruptExitStatus, kept},
      {"Ctrl+\\", "output.write:1:quit,replacement.write:1:quit", InterruptExitStatus, kept},
  };
  for (const Program& program : Programs) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(program.name) + ": " + row.what);
      TempDir dir;
      WriteFile(dir / InputName, bytes);
      WriteFile(dir / OutputName, OldOutput);
      RunOptions options = InDirectory(dir.path, "");
      options.environment = {"LD_PRELOAD=" LMN_FAULT_SHIM_PATH, "LMN_FAULT_INPUT=" + InputName,
                             "LMN_FAULT_OUTPUT=" + OutputName, "LMN_FAULT_REPLACEMENT=" + ReplacementName,
                             "LMN_FAULT_PLAN=" + row.plan};
      const ProgramRun run = RunProgram(program.path, {"-qy", InputName, OutputName}, options);
      std::string err = row.err;
      for (std::size_t at = err.find("PROGRAM"); at != std::string::npos; at = err.find("PROGRAM")) {
        err.replace(at, 7, program.name);
      }
      EXPECT_EQ(run.err, err);
      EXPECT_EQ(run.status, row.status);
      EXPECT_EQ(ReadFile(dir / OutputName), OldOutput);
      EXPECT_EQ(DirectoryEntries(dir.path), (std::set<std::string>{InputName, OutputName}));
    }
  }
}

TEST(FaultInjection, AFatalFailureInOneJobStopsEveryJob) {
  // With --jobs: the last archive's output fails to be written while the first
  // waits on a FIFO and the second is done. Every job stops; the archive done
  // is shown, then the failed one as one at a time shows it, with its report
  // and its status; the waiting one's output from before is kept whole.
  const NoteFixture note{"One", "1", 0, {}};
  const std::string bytes = NotesFileBytes(20, {note});
  for (const Program& program : Programs) {
    SCOPED_TRACE(program.name);
    TempDir dir;
    WriteFile(dir / "a.lmn", bytes);
    WriteFile(dir / "b.lmn", bytes);
    ASSERT_EQ(mkfifo((dir / "fifo.lmn").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "od").c_str(), 0777), 0);
    const std::vector<std::string> shim = {"LD_PRELOAD=" LMN_FAULT_SHIM_PATH, "LMN_FAULT_OUTPUT=b.txt"};

    // The failed archive alone, one at a time.
    RunOptions alone = InDirectory(dir.path);
    alone.environment = shim;
    alone.environment.push_back("LMN_FAULT_PLAN=output.write:1:EIO");
    const ProgramRun one = RunProgram(program.path, {"-y", "--output-dir=od", "b.lmn"}, alone);
    ASSERT_EQ(one.status, Eio);
    ASSERT_EQ(one.out.compare(0, Intro.size(), Intro), 0);
    const bool oneLeft = PathExists(dir / "od/b.txt");
    const std::string oneOutput = oneLeft ? ReadFile(dir / "od/b.txt") : "";
    std::remove((dir / "od/b.txt").c_str());
    WriteFile(dir / "od/fifo.txt", "old");

    int reached[2];
    int resume[2];
    ASSERT_EQ(pipe(reached), 0);
    ASSERT_EQ(pipe(resume), 0);
    RunOptions jobs = InDirectory(dir.path);
    jobs.environment = shim;
    jobs.environment.push_back("LMN_FAULT_PLAN=output.open:1:pause,output.write:1:EIO");
    jobs.environment.push_back("LMN_FAULT_PAUSE=" + std::to_string(reached[1]) + "," + std::to_string(resume[0]));
    ProgramRun run;
    std::thread running(
        [&] { run = RunProgram(program.path, {"-y", "-j4", "--output-dir=od", "fifo.lmn", "a.lmn", "b.lmn"}, jobs); });
    const int fifo = open((dir / "fifo.lmn").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, bytes.data(), bytes.size() - 1), static_cast<ssize_t>(bytes.size() - 1));
    pollfd waitFor{reached[0], POLLIN, 0};
    EXPECT_EQ(poll(&waitFor, 1, 60000), 1) << "the last archive never opened its output";
    // The second done and ended: the run, the waiting job and the held one are left.
    bool settled = false;
    for (int waited = 0; waited < 60000 && !settled; ++waited) {
      settled = ReadFile(dir / "od/a.txt") == program.block(note.title, note.text) && ProcessesIn(dir.path).size() == 3;
      if (!settled) usleep(1000);
    }
    EXPECT_TRUE(settled);
    ASSERT_EQ(write(resume[1], "g", 1), 1);
    running.join();
    close(fifo);
    for (int fd : {reached[0], reached[1], resume[0], resume[1]}) close(fd);

    EXPECT_EQ(run.out, Intro + "Converting a.lmn to od/a.txt\n" + Converted(1) + "\n" + one.out.substr(Intro.size()));
    EXPECT_EQ(run.err, one.err);
    EXPECT_EQ(run.status, one.status);
    EXPECT_EQ(ReadFile(dir / "od/fifo.txt"), "old");
    EXPECT_EQ(PathExists(dir / "od/b.txt"), oneLeft);
    if (oneLeft) {
      EXPECT_EQ(ReadFile(dir / "od/b.txt"), oneOutput);
    }
    std::set<std::string> left{"a.txt", "fifo.txt"};
    if (oneLeft) left.insert("b.txt");
    EXPECT_EQ(DirectoryEntries(dir / "od"), left);
    EXPECT_EQ(ProcessesIn(dir.path), std::vector<pid_t>{});
  }
}
