// --help, -h and --version: answered on standard output before anything else.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/end_to_end.h"

namespace {

// One converter program and what sets it apart here. The tests loop over these rows and build the
// expected texts from name, so both programs are held to the same behaviour.
struct ProgramCase {
  std::string path;
  std::string name;
  std::string layoutWords;  // a phrase only this program's usage text holds
};

// Each phrase describes how that program lays out a note, so a usage text with the other program's
// description fails the help test.
const std::vector<ProgramCase> Programs = {
    {LMNPLAIN_PATH, "lmnplain", "copied as stored"},
    {LMNWRAP_PATH, "lmnwrap", "re-flowed into lines"},
};

}  // namespace

TEST(Information, HelpShowsTheUsageAndAsksNothing) {
  TempDir dir;
  for (const ProgramCase& program : Programs) {
    for (const std::string option : {"--help", "-h"}) {
      // Typed input would be an answer to a prompt; none may be read.
      const ProgramRun run = RunProgram(program.path, {option, "ignored.lmn"}, InDirectory(dir.path, "notes\n"));
      // A failed check inside the loops would otherwise not say which program and option it
      // belongs to.
      SCOPED_TRACE(program.name + " " + option);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      // One synopsis line per form of the command line.
      EXPECT_EQ(run.out.rfind("Usage: " + program.name + " [OPTION]... [INPUT[.lmn] [OUTPUT[.txt]]]\n       " +
                                  program.name + " [OPTION]... --split=DIR [INPUT[.lmn]]...\n       " + program.name +
                                  " [OPTION]... --output-dir=DIR INPUT[.lmn]...\n       " + program.name +
                                  " [OPTION]... --list [--json] INPUT[.lmn]...\n       " + program.name +
                                  " [OPTION]... --check INPUT[.lmn]...\n       " + program.name +
                                  " --help | -h | --version\n\n",
                              0),
                0u)
          << run.out;
      // The literals are wrapped in std::string because a braced list in a range-for needs one
      // element type, and some entries are built from the program's name. The status entries
      // include their leading blanks, so the column layout is checked too.
      for (const std::string& words :
           {program.layoutWords, std::string(".lmn"), std::string(".txt"), std::string("OK to replace?"),
            "echo y | " + program.name + " notes.lmn notes.txt", std::string("CR LF"), std::string("iconv"),
            std::string("  141    the reader of the output closed the pipe"), std::string("  255    interrupted"), std::string("Runtime error NNN"),
            program.name + " -u --eol=lf notes.lmn notes.txt", program.name + " -qy notes.lmn notes.txt",
            std::string("-c, --charset=NAME"), std::string("--eol=crlf|lf"), std::string("-y, --yes"),
            std::string("-n, --no-clobber"), std::string("-q, --quiet"), std::string("-u, --utf8"),
            std::string("--split=DIR"), std::string("--markdown"), std::string("--output-dir=DIR"),
            program.name + " --eol=lf --markdown --split=notes notes.lmn", std::string("--list"),
            std::string("--json"), std::string("--enex"), std::string("--check"), std::string("--salvage"),
            program.name + " --check notes.lmn", program.name + " --salvage notes.lmn notes.txt"}) {
        EXPECT_NE(run.out.find(words), std::string::npos) << words;
      }
      // Compared as two truth values, so the sentence must be there when line editing is built in
      // and must be absent when it is not.
      EXPECT_EQ(run.out.find("Tab completes file names") != std::string::npos, bool(LMN_LINE_EDITING_BUILT));
      EXPECT_EQ(run.out.find(Intro), std::string::npos);
      EXPECT_EQ(run.out.find("Please send"), std::string::npos);
      std::size_t lineStart = 0;
      // Measures each line without its newline, in bytes. With lineStart 0, a newline at index 79
      // passes and one at index 80 fails.
      for (std::size_t end = run.out.find('\n'); end != std::string::npos; end = run.out.find('\n', lineStart)) {
        EXPECT_LE(end - lineStart, 79u) << run.out.substr(lineStart, end - lineStart);
        lineStart = end + 1;
      }
      // The default-constructed iterator is the end, so the distance is the number of entries. The
      // named input was never created, hence 0.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 0) << "a file was written";
    }
  }
}

TEST(Information, VersionIsTheProjectVersionInGnuStyle) {
  TempDir dir;
  for (const ProgramCase& program : Programs) {
    const ProgramRun run = RunProgram(program.path, {"--version"}, InDirectory(dir.path));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::size_t firstEnd = run.out.find('\n');
    // Without a newline, firstEnd + 1 would wrap to 0 and rest would be the whole output, so the
    // test stops here.
    ASSERT_NE(firstEnd, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(0, firstEnd), program.name + " " + LMN_PROJECT_VERSION);
    const std::string rest = run.out.substr(firstEnd + 1);
    EXPECT_EQ(rest.rfind("Licence: ", 0), 0u) << rest;
    // A second complete line after the licence would add another newline and fail.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
  }
}

TEST(Information, AnOutputThatCannotTakeTheTextIsAFailureOnStandardError) {
  TempDir dir;
  struct Case {
    const char* what;
    bool closed;  // standard output closed; otherwise on a full device
    // The system's own text for the error: ENOSPC for the full device, EBADF for the closed
    // descriptor.
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a full device", false, "No space left on device"},
      {"closed", true, "Bad file descriptor"},
  };
  for (const ProgramCase& program : Programs) {
    for (const std::string option : {"--help", "--version"}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(program.name + " " + option + ", standard output " + c.what);
        // Made anew for each case, so a closed stream does not carry over into the next run.
        RunOptions options = InDirectory(dir.path);
        if (c.closed) {
          options.closedStreams = {STDOUT_FILENO};
        } else {
          // This device opens normally and refuses every write, so the failure appears only when
          // the text is really written out.
          options.outputFile = "/dev/full";
        }
        const ProgramRun run = RunProgram(program.path, {option}, options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, program.name + ": standard output: " + c.reason + "\n");
        EXPECT_EQ(run.out, "");
      }
    }
  }
}

TEST(Information, OnATerminalNoTitleIsSet) {
  TempDir dir;
  for (const ProgramCase& program : Programs) {
    for (const std::string option : {"--help", "--version"}) {
      PtySession session;
      ASSERT_TRUE(StartOnPty(session, program.path, {option}, dir.path, "xterm"));
      EXPECT_EQ(WaitForExit(session), 0);
      // A title sequence starts with ESC. Looking for that byte alone also rules out colours and
      // other control sequences.
      EXPECT_EQ(session.transcript.find('\033'), std::string::npos) << session.transcript;
      // Keeps an empty transcript from passing the check above.
      EXPECT_NE(session.transcript.find(program.name), std::string::npos);
    }
  }
}

TEST(Information, OptionsAreRecognisedAnywhereAndOnlyDoubleDashMakesThemNames) {
  TempDir dir;
  // A real archive, so that a run which overlooked --help would have something to convert.
  WriteFile(dir / "notes.lmn", NotesFileBytes(20, {{"A", "b", 0, {}}}));
  for (const ProgramCase& program : Programs) {
    SCOPED_TRACE(program.name);
    // Unknown options are usage errors now, not file names.
    for (const std::string option : {"--helpme", "-H"}) {
      const ProgramRun run = RunProgram(program.path, {option}, InDirectory(dir.path));
      EXPECT_EQ(run.out, "");
      // Drops the first line, which holds the complaint about the option, and compares all that
      // follows it.
      EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "Try '" + program.name + " --help' for more information.\n");
      EXPECT_EQ(run.status, 1);
    }
    // --help after a name is still help.
    ProgramRun run = RunProgram(program.path, {"notes.lmn", "--help"}, InDirectory(dir.path));
    EXPECT_EQ(run.out.rfind("Usage: ", 0), 0u);
    EXPECT_EQ(run.status, 0);
    // After "--", a name that starts with "-" is a file name.
    run = RunProgram(program.path, {"--", "notes.lmn", "--version"}, InDirectory(dir.path));
    // Here --version is the output name, so the usual conversion transcript appears and ".txt" is
    // added to the name.
    EXPECT_EQ(run.out, Intro + Converted(1) + Closing);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(PathExists(dir / "--version.txt"));
    // The next program writes to the same name. If the file stayed, that run would meet an
    // existing output and its transcript would differ.
    std::filesystem::remove(dir / "--version.txt");
  }
}
