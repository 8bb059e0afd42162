// Both programs run as processes through every case of the run they share:
// the dialogue, the checks of the input, the walk over the notes, and inputs
// and surroundings they must survive. The console transcript, the exit status
// and the output bytes are compared exactly; the output is each program's
// note blocks.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "notesfile/notes_format.h"
#include "platform/output_file.h"
#include "tests/end_to_end.h"

namespace {

// Runs one of the two converters as a child process in a temporary directory and compares what it
// leaves with text and bytes built in the test. The usual path is Input, which writes an archive
// and remembers it, then Run, then checks of the console text, the status and the output file
// against Block or Output. The expected bytes come from the reference function in the parameter,
// so one test body serves both programs. ProgramTest compares the remembered inputs again at
// TearDown; a name written twice is compared with its last bytes.
class Conversion : public ProgramTest, public testing::WithParamInterface<ConverterProgram> {
 protected:
  // GetParam is static in GoogleTest, so it can be called here although ProgramTest is constructed
  // before the WithParamInterface base.
  Conversion() : ProgramTest(GetParam().path) {}

  // What the program writes for a note: its block of the text before the first zero.
  std::string Block(const NoteFixture& note) const {
    // With no zero in the text, find gives npos and substr keeps all of it. A text of "kept", a
    // zero and "dropped" is cut to "kept" before the reference function sees it.
    return GetParam().block(note.title, std::string_view(note.text).substr(0, note.text.find('\0')));
  }

  std::string Output(const std::vector<NoteFixture>& notes) const {
    std::string bytes;
    for (const NoteFixture& note : notes) bytes += Block(note);
    return bytes;
  }

  std::string SampleOutput() const { return Output(SampleNotes()); }
};

const std::string SampleBytes = NotesFileBytes(SampleVersion, SampleNotes());
const NoteFixture Shopping{"Shopping", "eggs\r\nmilk", 0, {}};

}  // namespace

// The program's name becomes the suffix of the test name. GoogleTest accepts only letters, digits
// and underscores there, which a new entry in ConverterPrograms has to respect.
INSTANTIATE_TEST_SUITE_P(BothPrograms, Conversion, testing::ValuesIn(ConverterPrograms),
                         [](const testing::TestParamInfo<ConverterProgram>& info) { return info.param.name; });

// --- The dialogue ---------------------------------------------------------

TEST_P(Conversion, NoArgumentsAndAnEmptyNameEndsQuietly) {
  // Standard input is empty, so the prompt meets an end of input. That counts as an empty name:
  // the run stops with status 1 and no message.
  const ProgramRun run = Run({});
  EXPECT_EQ(run.out, Intro + InputPrompt);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

TEST_P(Conversion, NoArgumentsAsksForBothNames) {
  Input("notes.lmn", SampleBytes);
  // Neither typed name has an extension: "notes" has to find notes.lmn and "out" has to create
  // out.txt.
  const ProgramRun run = Run({}, "notes\nout\n");
  EXPECT_EQ(run.out, Intro + InputPrompt + OutputPrompt + Converted(12) + Closing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), SampleOutput());
}

TEST_P(Conversion, OneArgumentAsksForTheOutputOnly) {
  Input("notes.lmn", SampleBytes);
  ProgramRun run = Run({"notes.lmn"}, "out.txt\n");
  EXPECT_EQ(run.out, Intro + OutputPrompt + Converted(12) + Closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), SampleOutput());

  // Here the output prompt meets the end of input, and the run ends with status 1 before any
  // conversion text.
  run = Run({"notes.lmn"});
  EXPECT_EQ(run.out, Intro + OutputPrompt);
  EXPECT_EQ(run.status, 1);
}

TEST_P(Conversion, TwoOrMoreArgumentsAskNothing) {
  Input("notes.lmn", SampleBytes);
  ProgramRun run = Run({"notes.lmn", "out.txt"});
  EXPECT_EQ(run.out, Intro + Converted(12) + Closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), SampleOutput());

  // The third name is reported on standard error and otherwise ignored. Standard output stays that
  // of a run with two names, and the status stays 0.
  run = Run({"notes.lmn", "third.txt", "ignored.txt"});
  EXPECT_EQ(run.out, Intro + Converted(12) + Closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, GetParam().name + ": ignoring extra argument 'ignored.txt'\n");
  EXPECT_TRUE(PathExists(dir / "third.txt"));
  EXPECT_FALSE(PathExists(dir / "ignored.txt"));
}

TEST_P(Conversion, NamesGetDefaultExtensionsOnlyWithoutAFullStopInTheLastComponent) {
  std::filesystem::create_directory(dir / "old.dir");
  std::filesystem::create_directory(dir / "res.d");
  struct Case {
    std::string given, inputFile, outputGiven, outputFile;
  };
  // A full stop in the last component, even a final one, keeps the name as given. For this rule
  // both slash and backslash separate components: the stop in the backslash case belongs to
  // "old.dir", so .lmn is added. To a POSIX file system the backslash is an ordinary character, so
  // that case makes one file with a backslash in its name, directly in the test directory.
  const Case cases[] = {
      {"notes", "notes.lmn", "out", "out.txt"},
      {"notes.", "notes.", "out.", "out."},
      {"old.dir/notes", "old.dir/notes.lmn", "res.d/out", "res.d/out.txt"},
      {"old.dir\\notes", "old.dir\\notes.lmn", "res.d\\out", "res.d\\out.txt"},
      {"C:notes", "C:notes.lmn", "D:out", "D:out.txt"},
  };
  for (const Case& c : cases) {
    Input(c.inputFile, OneNoteFile(Shopping));
    const ProgramRun run = Run({c.given, c.outputGiven});
    EXPECT_EQ(run.out, Intro + Converted(1) + Closing) << c.given;
    EXPECT_EQ(run.status, 0) << c.given;
    EXPECT_EQ(ReadFile(dir / c.outputFile), Block(Shopping)) << c.outputFile;
  }
}

TEST_P(Conversion, MissingInputOrADirectoryIsNotFound) {
  std::filesystem::create_directory(dir / "folder.lmn");
  // A directory with a fitting name is reported in the same words as a name that does not exist.
  // "folder.lmn" has its extension already, so only "missing" is completed in the message.
  for (const char* given : {"missing", "folder.lmn"}) {
    const std::string completed = std::string(given) == "missing" ? "missing.lmn" : given;
    const ProgramRun run = Run({given, "out.txt"});
    EXPECT_EQ(run.out, Intro + "Input file \"" + completed + "\" couldn't be found.\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(PathExists(dir / "out.txt"));
  }
}

TEST_P(Conversion, ReplacementAnswers) {
  Input("notes.lmn", OneNoteFile(Shopping));
  const std::string question = "Output file \"out.txt\" exists.  OK to replace?\n";
  // An answer counts as yes by its first letter, whatever follows it. out.txt is written anew in
  // each round because the run before has replaced it.
  for (const char* yes : {"y\n", "Yes\n", "yes please\n"}) {
    WriteFile(dir / "out.txt", "old");
    const ProgramRun run = Run({"notes.lmn", "out.txt"}, yes);
    EXPECT_EQ(run.out, Intro + question + "\n" + Converted(1) + Closing) << yes;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "out.txt"), Block(Shopping));
  }
  // An end of input, an empty line, another word, or a y behind a blank all keep the old file. The
  // line break after the question comes from the program, since it is expected even when nothing
  // was typed.
  for (const char* no : {"", "\n", "n\n", "no\n", "OK\n", " y\n"}) {
    WriteFile(dir / "out.txt", "old");
    const ProgramRun run = Run({"notes.lmn", "out.txt"}, no);
    EXPECT_EQ(run.out, Intro + question + "\n") << no;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
  }
}

TEST_P(Conversion, OutputThatCannotBeCreated) {
  Input("notes.lmn", OneNoteFile(Shopping));
  std::filesystem::create_directory(dir / "folder.txt");
  for (const char* output : {"folder.txt", "no-such-dir/out.txt"}) {
    const ProgramRun run = Run({"notes.lmn", output});
    EXPECT_EQ(run.out, Intro + "Unable to open output file.\n") << output;
    EXPECT_EQ(run.status, 1);
  }
}

TEST_P(Conversion, InputThatCannotBeOpened) {
  // A socket exists and is no directory, but no one can open it, root included.
  const std::string socketPath = dir / "socket.lmn";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves at least one byte of sun_path untouched. copy adds no terminator, so the
  // zero from the initialiser is what ends the path.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // bind is what puts the entry into the file system, so it has to succeed before the program
  // runs.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const ProgramRun run = Run({"socket.lmn", "out.txt"});
  close(fd);
  EXPECT_EQ(run.out, Intro + "Unable to open input file.\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(PathExists(dir / "out.txt"));
}

// --- Validation ----------------------------------------------------------

TEST_P(Conversion, FilesThatAreNotNotesFilesOrOfAnotherVersion) {
  const std::string header = NotesFileHeaderBytes(20);
  const std::string note = NoteBytes(Shopping);
  const std::string damaged = " isn't an LMN file or has been damaged.\n";
  const std::string version = " is a version this program can't convert.\n";
  const std::string& name = GetParam().name;
  const std::string notNotes = name + ": notes.lmn: not a notes file\n";
  // The reason on standard error names the version found and the accepted ones, while standard
  // output gives only the general message.
  auto versionReason = [&name](int number) {
    return name + ": notes.lmn: version " + std::to_string(number) + " cannot be converted (only 15 and 20)\n";
  };
  struct Case {
    const char* what;
    std::string bytes, message, err;
  };
  // The first group fails before the version matters: files cut at 0, 15, 16 and 20 bytes, plain
  // text, a changed byte 15 at the end of the signature, and bytes 4 to 11 in lower case. The
  // second group has whole headers with versions next to 15 and 20 and the ends of a byte, 0 and
  // 255. A check for a range from 15 to 20 would let 16 and 19 through and fail here.
  const Case cases[] = {
      {"empty file", "", damaged, notNotes},
      {"a text file", "Dear diary,\r\ntoday nothing happened.\r\n", damaged, notNotes},
      {"15 bytes of signature", header.substr(0, 15), damaged, notNotes},
      {"signature only", header.substr(0, 16), damaged, notNotes},
      {"20 bytes of header", header.substr(0, 20), damaged, notNotes},
      {"last signature byte off", header.substr(0, 15) + "\x02" + header.substr(16) + note, damaged, notNotes},
      {"letter case", header.substr(0, 4) + "lumivane" + header.substr(12) + note, damaged, notNotes},
      {"version 14", NotesFileBytes(14, {Shopping}), version, versionReason(14)},
      {"version 16", NotesFileBytes(16, {Shopping}), version, versionReason(16)},
      {"version 19", NotesFileBytes(19, {Shopping}), version, versionReason(19)},
      {"version 21", NotesFileBytes(21, {Shopping}), version, versionReason(21)},
      {"version 0", NotesFileBytes(0, {Shopping}), version, versionReason(0)},
      {"version 255", NotesFileBytes(255, {Shopping}), version, versionReason(255)},
  };
  // Status 2 marks an archive whose content is refused, where a name that can't be found or opened
  // gives 1.
  for (const Case& c : cases) {
    Input("notes.lmn", c.bytes);
    const ProgramRun run = Run({"notes.lmn", "out.txt"});
    EXPECT_EQ(run.out, Intro + "Input file notes.lmn" + c.message + Closing) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_FALSE(PathExists(dir / "out.txt")) << c.what;
  }
}

TEST_P(Conversion, BothVersionsConvert) {
  for (std::uint8_t version : {15, 20}) {
    Input("notes.lmn", OneNoteFile(Shopping, version));
    const ProgramRun run = Run({"notes.lmn", "out.txt"});
    EXPECT_EQ(run.out, Intro + Converted(1) + Closing);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "out.txt"), Block(Shopping));
    // Without this the second round would find out.txt and ask whether to replace it, and the
    // transcript would differ.
    std::filesystem::remove(dir / "out.txt");
  }
}

TEST_P(Conversion, HeaderAloneContainsNoNotesAndOnlyAnOutputThisRunCreatedIsErased) {
  Input("notes.lmn", NotesFileHeaderBytes(15));
  const std::string noNotes = "The input file notes.lmn contains no notes.\n" + Closing;
  // A header without notes is still a valid archive, so the status is 0.
  ProgramRun run = Run({"notes.lmn", "new.txt"});
  EXPECT_EQ(run.out, Intro + noNotes);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(PathExists(dir / "new.txt"));

  // An output that was there is not even emptied: nothing was converted into it.
  WriteFile(dir / "out.txt", "old");
  std::vector<std::string> outputs = {"out.txt"};
  // Our own null device, so that a fault could never remove the system's.
  if (geteuid() == 0 && mknod((dir / "null.dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    outputs.emplace_back("null.dev");
  }
  for (const std::string& output : outputs) {
    // The y agrees to the replacement, so only the absence of notes is left to keep the old
    // content.
    run = Run({"notes.lmn", output}, "y\n");
    EXPECT_EQ(run.out, Intro + "Output file \"" + output + "\" exists.  OK to replace?\n\n" + noNotes);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(PathExists(dir / output)) << output;
  }
  EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
  // As root the device has to be among the outputs that were tried; otherwise a failed mknod would
  // drop that case unnoticed.
  EXPECT_EQ(outputs.size(), geteuid() == 0 ? 2u : 1u) << "could not make a device node as root";
}

// --- The walk over the notes ---------------------------------------------

TEST_P(Conversion, NotesOfEveryShapeAreCopiedExactly) {
  // Texts with a zero are built with their length, since a literal alone would end at the zero: 4
  // + 1 + 7 = 12 bytes for the first. The block counts move a text away from its header, so a
  // miscounted skip shows as wrong text in this note or the next. 65535 is the most a 16-bit
  // length can hold.
  const std::vector<NoteFixture> notes = {
      {"One extra block", "after one block", 1, {}},
      {"Two hundred extra blocks", "found 116,400 bytes on", 200, {}},
      {"Empty text", "", 0, {}},
      {"Empty text after blocks", "", 3, {}},
      {"Zero inside", std::string("kept\0dropped", 12), 0, {}},
      {"Zero first", std::string("\0all dropped", 12), 0, {}},
      {"Ends in a break", "last line\r\n", 0, {}},
      {"Exactly 30000", std::string(30000, 'x'), 0, {}},
      {"Longer than 30000", std::string(30001, 'y'), 0, {}},
      {"Longest the format holds", std::string(65535, 'z'), 2, {}},
      {"Eight-bit \xe9\xff", "caf\xe9 \x80\x9f\xff", 0, {}},
      {"", "untitled", 0, {}},
  };
  Input("notes.lmn", NotesFileBytes(20, notes));
  const ProgramRun run = Run({"notes.lmn", "out.txt"});
  EXPECT_EQ(run.out, Intro + Converted(notes.size()) + Closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), Output(notes));
}

TEST_P(Conversion, TitleWithoutAZeroIsTheWholeHeader) {
  // Every byte nonzero: text length 0x5401 and one extra block.
  std::string header(NoteHeaderSize, 'T');
  // The length is stored low byte first: 0x01 and then 0x54, the letter T, give 0x5401 or 21505.
  // With no zero byte in the header, nothing ends the title before the header does.
  header[TextLengthOffset] = 1;
  header[TextLengthOffset + 1] = 0x54;
  // Left as T, the count would be 84 blocks. Any nonzero value keeps the title running, and 1
  // keeps the file small.
  header[ExtraBlockCountOffset] = 1;
  const std::string text(0x5401, 'w');
  Input("notes.lmn", NotesFileHeaderBytes(20) + header + std::string(ExtraBlockSize, 'e') + text);
  const ProgramRun run = Run({"notes.lmn", "out.txt"});
  EXPECT_EQ(run.out, Intro + Converted(1) + Closing);
  EXPECT_EQ(ReadFile(dir / "out.txt"), GetParam().block(header, text));
}

TEST_P(Conversion, LastNoteWithBlocksPastTheEndAndNoText) {
  const NoteFixture last{"Dangling", "", 5, {}};
  std::string bytes = NotesFileBytes(20, {Shopping, last});
  // Five blocks are declared and two remain. With a text length of 0 nothing has to be read behind
  // them, so the note counts as complete. With a text to read, as in the test after this one, such
  // a cut is an error.
  bytes.resize(bytes.size() - 3 * ExtraBlockSize);  // its blocks run past the end
  Input("notes.lmn", bytes);
  const ProgramRun run = Run({"notes.lmn", "out.txt"});
  EXPECT_EQ(run.out, Intro + Converted(2) + Closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), Block(Shopping) + Block(last));
}

TEST_P(Conversion, CutShortNotesKeepTheCompleteOnes) {
  const NoteFixture second{"Second", "the second note's text", 2, {}};
  const std::string whole = NotesFileBytes(20, {Shopping, second});
  // The cuts are measured from here. At exactly this offset the file would be whole with one note;
  // one byte less cuts the first text, and one byte more begins a second note.
  const std::size_t secondStart = NotesFileHeaderSize + NoteBytes(Shopping).size();
  struct Case {
    const char* what;
    std::string bytes;
    // Notes begun, counting the one that fails: a single byte of the second header is enough for a
    // second dot.
    std::size_t dots;
    std::string output;  // empty: erased
  };
  // In the last case the header declares 500 text bytes and 5 follow. No byte was removed, but the
  // reader has to treat it like a cut.
  const Case cases[] = {
      {"inside the first header", whole.substr(0, 21 + 100), 1, ""},
      {"inside the first text", whole.substr(0, secondStart - 1), 1, ""},
      {"after one header byte", whole.substr(0, secondStart + 1), 2, Block(Shopping)},
      {"inside the second header", whole.substr(0, secondStart + 256), 2, Block(Shopping)},
      {"inside the extra blocks", whole.substr(0, secondStart + NoteHeaderSize + 600), 2, Block(Shopping)},
      {"inside the second text", whole.substr(0, whole.size() - 1), 2, Block(Shopping)},
      {"declared length past the end",
       NotesFileBytes(20, {Shopping, {"Liar", "short", 0, std::uint16_t{500}}}), 2, Block(Shopping)},
  };
  for (const Case& c : cases) {
    Input("notes.lmn", c.bytes);
    const ProgramRun run = Run({"notes.lmn", "out.txt"});
    EXPECT_EQ(run.out, Intro + Dots(c.dots) + "Error reading input file.\n" + Closing) << c.what;
    EXPECT_EQ(run.status, 2) << c.what;
    // An output that received no complete note is erased, so an empty expectation means that there
    // is no file, not a file of 0 bytes.
    if (c.output.empty()) {
      EXPECT_FALSE(PathExists(dir / "out.txt")) << c.what;
    } else {
      EXPECT_EQ(ReadFile(dir / "out.txt"), c.output) << c.what;
    }
    // Does nothing, and reports no error, where the run has erased the file already.
    std::filesystem::remove(dir / "out.txt");
  }
}

// --- Inputs and surroundings the programs must survive ---------------------
// A read-only input, names of any length, an output that is the input under
// another name, a console or standard streams closed, a FIFO as input, a full
// disk, and positions beyond 4 GiB.

TEST_P(Conversion, ReadOnlyInputConverts) {
  // Run as an unprivileged user where possible, so that the mode really refuses writing.
  std::filesystem::copy_file(GetParam().path, dir / GetParam().name);
  // Another user has to be able to run the copied program and create out.txt beside it, hence the
  // mode for everyone. Root is not bound by the 0444 set below, which is why the run gives up its
  // privileges.
  chmod(dir.path.c_str(), 0777);
  Input("notes.lmn", SampleBytes);
  chmod((dir / "notes.lmn").c_str(), 0444);
  RunOptions options = InDirectory(dir.path);
  options.unprivileged = true;
  const ProgramRun run = RunProgram(dir / GetParam().name, {"notes.lmn", "out.txt"}, options);
  EXPECT_EQ(run.out, Intro + Converted(12) + Closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), SampleOutput());
}

TEST_P(Conversion, LongNamesAreUsedWhole) {
  // A path of over 3000 bytes, given on the command line and typed.
  std::string deep = dir.path;
  std::string relative;
  // Fifteen components of 202 bytes, each with a separator, make 15 * 203 = 3045 bytes. A
  // component stays below the usual limit of 255 bytes for a name, and with a short dir.path the
  // whole stays below Linux's 4096 for a path.
  for (int level = 0; level < 15; ++level) {
    const std::string component = std::string(200, static_cast<char>('a' + level)) + ".d";
    deep += "/" + component;
    relative += (relative.empty() ? "" : "/") + component;
  }
  std::filesystem::create_directories(deep);
  Input(relative + "/notes.lmn", OneNoteFile(Shopping));
  ProgramRun run = Run({relative + "/notes", relative + "/out"});
  EXPECT_EQ(run.out, Intro + Converted(1) + Closing);
  EXPECT_EQ(ReadFile(deep + "/out.txt"), Block(Shopping));

  run = Run({}, relative + "/notes.lmn\n" + relative + "/typed.txt\n");
  EXPECT_EQ(run.out, Intro + InputPrompt + OutputPrompt + Converted(1) + Closing);
  EXPECT_EQ(ReadFile(deep + "/typed.txt"), Block(Shopping));
}

TEST_P(Conversion, OutputThatIsTheInputIsRefused) {
  Input("notes.lmn", SampleBytes);
  std::filesystem::create_directory(dir / "sub");
  // The five spellings lead to one file: by its name, by two detours, by a second hard link and by
  // a symbolic link. Comparing the names would find only the first, so the identity of the file
  // has to decide. The y typed to each run must not matter.
  ASSERT_EQ(link((dir / "notes.lmn").c_str(), (dir / "hard.txt").c_str()), 0);
  ASSERT_EQ(symlink("notes.lmn", (dir / "soft.txt").c_str()), 0);
  for (const char* output : {"notes.lmn", "./notes.lmn", "sub/../notes.lmn", "hard", "soft.txt"}) {
    const std::string completed = std::string(output) == "hard" ? "hard.txt" : output;
    const ProgramRun run = Run({"notes.lmn", output}, "y\n");
    EXPECT_EQ(run.out, Intro + "Output file \"" + completed + "\" is the input file.\n") << output;
    EXPECT_EQ(run.status, 1);
  }
}

TEST_P(Conversion, AClosedConsoleDoesNotStopTheConversion) {
  Input("notes.lmn", SampleBytes);
  RunOptions options = InDirectory(dir.path);
  options.closedConsole = true;
  const ProgramRun run = RunProgram(program_, {"notes.lmn", "out.txt"}, options);
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends a process. Here the
  // pipe carries only console text, so the run has to outlive it and complete the file. In the
  // next test the pipe is the output itself.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(dir / "out.txt"), SampleOutput());
}

// A reader that closed the pipe (head, a pager that quit) has all it wanted:
// the run ends quietly with the status a shell shows for SIGPIPE.
TEST_P(Conversion, AClosedPipeAsTheOutputEndsTheRunQuietly) {
  // More than the pipe holds, so that a write meets the closed end.
  std::vector<NoteFixture> notes;
  // 40 * 4000 = 160,000 bytes of text, against 65,536 for a pipe of the default size on Linux.
  for (int i = 0; i < 40; ++i) notes.push_back({"Note " + std::to_string(i), std::string(4000, 'x'), 0, {}});
  Input("notes.lmn", NotesFileBytes(20, notes));
  WriteFile(dir / "notes2.lmn", NotesFileBytes(20, notes));
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-q", "notes.lmn", "-"}, {"notes.lmn", "-"}, {"--list", "notes.lmn"}, {"--list", "--json", "notes.lmn"},
           {"--help"}, {"--version"}}) {
    SCOPED_TRACE(arguments[0] + " " + arguments.back());
    RunOptions options = InDirectory(dir.path);
    options.closedConsole = true;
    const ProgramRun run = RunProgram(program_, arguments, options);
    EXPECT_EQ(run.signal, 0);
    // 128 + 13, the number of SIGPIPE on Linux. signal is 0 as well, so the program exits by
    // itself with this status and is not killed.
    EXPECT_EQ(run.status, 141);
    // Without -q the console is on standard error: every dot, as the notes
    // are written out at the closing, then nothing more.
    EXPECT_EQ(run.err, arguments[0] == "notes.lmn" ? Intro + Dots(notes.size()) : "");
  }
}

TEST_P(Conversion, ClosedStandardStreamsNeverReachTheFiles) {
  // A closed stream's number would go to the next file opened, and console
  // text written to it would land in the output.
  if (!TestWrapper().empty()) GTEST_SKIP() << "a wrapper such as valgrind needs the standard streams itself";
  const std::vector<NoteFixture> notes = {Shopping, {"Second", "two", 0, {}}};
  Input("notes.lmn", NotesFileBytes(20, notes));
  // open returns the lowest free number. With 0 and 1 closed, and nothing put in their place, the
  // input would get 0 and the output 1, where the console text goes.
  const std::vector<std::vector<int>> closings = {{0, 1}, {1}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closings) {
    RunOptions options = InDirectory(dir.path);
    options.closedStreams = closed;
    const ProgramRun run = RunProgram(program_, {"notes.lmn", "out.txt"}, options);
    EXPECT_EQ(run.status, 0) << closed.size() << " closed, first " << closed.front();
    EXPECT_EQ(ReadFile(dir / "out.txt"), Output(notes)) << closed.size() << " closed, first " << closed.front();
    std::filesystem::remove(dir / "out.txt");
  }
}

TEST_P(Conversion, FullDiskIsAShortWrite) {
  Input("notes.lmn", SampleBytes);
  // /dev/full can be opened, but a write to it fails with ENOSPC. The link gives it a name in the
  // directory, which also brings up the replacement question.
  ASSERT_EQ(symlink("/dev/full", (dir / "full.txt").c_str()), 0);
  const ProgramRun run = Run({"notes.lmn", "full.txt"}, "y\n");
  // Written out before the summary: no claim of success precedes the report.
  EXPECT_EQ(run.out, Intro + "Output file \"full.txt\" exists.  OK to replace?\n\n" + Dots(12));
  EXPECT_EQ(run.err, "Runtime error 101 at 0002:0010.\n" + GetParam().name + ": writing full.txt: No space left on device\n");
  EXPECT_EQ(run.status, 101);
}

TEST_P(Conversion, PositionsBeyondFourGibibytes) {
  // A sparse file: 20,000 notes of 255 blocks and 65,535 text bytes, all holes
  // but their headers, and one real note beyond 4 GiB.
  const std::string path = dir / "big.lmn";
  WriteFile(path, NotesFileHeaderBytes(20));
  // Opened without O_TRUNC, so the header just written stays.
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string filler = NoteHeaderBytes("hole", 65535, 255);
  const std::int64_t noteSize = NoteHeaderSize + 255 * ExtraBlockSize + LongestNoteText;
  std::int64_t at = NotesFileHeaderSize;
  // 2^32 / 20100 is a little under 213,680, so fillers of that size or more carry the position
  // past 4 GiB. The ASSERT_GT after the loop catches a change of the sizes that breaks this.
  const int fillers = 20100;
  // Only the header is written. Stepping on by noteSize leaves the blocks and the text as a hole,
  // which reads as zeros.
  for (int i = 0; i < fillers; ++i, at += noteSize) {
    ASSERT_EQ(pwrite(fd, filler.data(), filler.size(), at), static_cast<ssize_t>(filler.size()));
  }
  ASSERT_GT(at, std::int64_t{1} << 32);
  const NoteFixture last{"Beyond four GiB", "still found", 0, {}};
  const std::string lastBytes = NoteBytes(last);
  ASSERT_EQ(pwrite(fd, lastBytes.data(), lastBytes.size(), at), static_cast<ssize_t>(lastBytes.size()));
  close(fd);

  const ProgramRun run = Run({"big.lmn", "out.txt"});
  EXPECT_EQ(run.out, Intro + Converted(fillers + 1) + Closing);
  EXPECT_EQ(run.status, 0);
  const std::string output = ReadFile(dir / "out.txt");
  // A filler's text is 65,535 zeros and ends at the first one, so its block is that of an empty
  // text.
  const std::string hole = Block({"hole", "", 0, {}});
  // The size accounts for the 20,100 fillers. The tail then shows that the last note was read at
  // its true position and not at one reduced modulo 2^32.
  ASSERT_EQ(output.size(), hole.size() * fillers + Block(last).size());
  EXPECT_EQ(output.substr(hole.size() * fillers), Block(last));
}

TEST_P(Conversion, AnInterruptWhileBuffersAreWrittenLeavesAPrefixAndNothingAfter) {
  // More notes than the console pipe holds dots: the run cannot end before the
  // pipe is read, and the interrupt comes while buffers are being written.
  std::vector<NoteFixture> notes;
  // 100,000 dots against the 65,536 bytes of a default Linux pipe: while nobody reads, the console
  // blocks the program partway through.
  for (int i = 0; i < 100000; ++i) notes.push_back({"Note " + std::to_string(i), "a short text, written on a day", 0, {}});
  Input("notes.lmn", NotesFileBytes(20, notes));
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(console[1], STDOUT_FILENO);
    close(console[0]);
    close(console[1]);
    // 120 and 121 tell a failed chdir or exec apart from the 255 expected of the program.
    if (chdir(dir.path.c_str()) != 0) _exit(120);
    execl(program_.c_str(), program_.c_str(), "notes.lmn", "out.txt", static_cast<char*>(nullptr));
    _exit(121);
  }
  // The reading loop below ends at end of file, which comes only when the last write end is
  // closed, so this process must not keep one.
  close(console[1]);
  // A buffer written out: the run cannot end before the pipe is read again.
  struct stat status {};
  // Up to 10,000 waits of 1 ms, about ten seconds in all.
  for (int waited = 0; waited < 10000; ++waited) {
    if (stat((dir / "out.txt").c_str(), &status) == 0 && status.st_size >= static_cast<off_t>(OutputBufferSize)) break;
    usleep(1000);
  }
  ASSERT_GE(status.st_size, static_cast<off_t>(OutputBufferSize));
  ASSERT_EQ(kill(child, SIGTERM), 0);
  std::string shown;
  char bytes[4096];
  // Reading frees the blocked program and goes on until its end closes the pipe, so all it showed
  // is collected.
  for (ssize_t got; (got = read(console[0], bytes, sizeof bytes)) > 0;) shown.append(bytes, static_cast<std::size_t>(got));
  close(console[0]);
  int exit = 0;
  ASSERT_EQ(waitpid(child, &exit, 0), child);
  // The program has to handle SIGTERM and exit by itself; death by the signal would fail here.
  ASSERT_TRUE(WIFEXITED(exit));
  EXPECT_EQ(WEXITSTATUS(exit), 255);
  // Behind the opening text only dots may follow, and fewer than there are notes: no error message
  // and no closing.
  const std::size_t dots = shown.size() - Intro.size();
  EXPECT_EQ(shown, Intro + Dots(dots));
  EXPECT_LT(dots, notes.size());
  const std::string output = ReadFile(dir / "out.txt");
  // compare looks at the first output.size() bytes only, so a file that stops anywhere, even
  // inside a note, passes if all before that point is right.
  EXPECT_EQ(Output(notes).compare(0, output.size(), output), 0) << "not a prefix";
  // Fifty milliseconds in which a writer still at work after the exit would show itself by a
  // larger file.
  usleep(50000);
  EXPECT_EQ(ReadFile(dir / "out.txt").size(), output.size()) << "written after the exit";
}
