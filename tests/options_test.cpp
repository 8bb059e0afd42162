// The command-line options and the standard streams, end to end, for both
// programs: transcript, standard error, exit status and output bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/end_to_end.h"
#include "testkit/reference_model.h"

namespace {

class Options : public ProgramTest, public testing::WithParamInterface<ConverterProgram> {
 protected:
  Options() : ProgramTest(GetParam().path) {}

  const std::string& Name() const { return GetParam().name; }

  // The output this program makes of notes, line ends and all as stored.
  std::string Blocks(const std::vector<NoteFixture>& notes) const {
    std::string bytes;
    for (const NoteFixture& note : notes) {
      bytes += GetParam().block(note.title, note.text.substr(0, note.text.find('\0')));
    }
    return bytes;
  }

  std::string Reason(const std::string& line) const { return Name() + ": " + line + "\n"; }

  std::string UsageError(const std::string& line) const {
    return Name() + ": " + line + "\nTry '" + Name() + " --help' for more information.\n";
  }

  bool DirectoryHolds(std::size_t count) const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path), {})) == count;
  }
};

const NoteFixture Shopping{"Shopping", "eggs\r\nmilk", 0, {}};
const std::vector<NoteFixture> Sample = SampleNotes();
const std::string SampleBytes = NotesFileBytes(SampleVersion, Sample);

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Windows-1252, bytes 0x80 to 0xFF: the character of each. The five bytes
// the set leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their number.
constexpr char32_t Cp1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// bytes with every byte from 0x80 on written as its Windows-1252 character.
std::string FromCp1252(std::string_view bytes) {
  std::string out;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out += value < 0x80 ? std::string(1, byte) : Utf8(Cp1252High[value - 0x80]);
  }
  return out;
}

// Every CR LF pair in bytes written as LF.
std::string WithLf(std::string bytes) {
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at)) bytes.erase(at, 1);
  return bytes;
}

}  // namespace

// --- Usage errors ------------------------------------------------------------

TEST_P(Options, UsageErrorsEndBeforeAnythingIsShownOrOpened) {
  Input("notes.lmn", SampleBytes);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--bogus", "notes.lmn", "out"}, "unrecognized option '--bogus'"},
      {{"notes.lmn", "out", "-z"}, "invalid option -- 'z'"},
      {{"notes.lmn", "out", "-c"}, "option requires an argument -- 'c'"},
      {{"notes.lmn", "out", "--charset"}, "option '--charset' requires an argument"},
      {{"--charset=KLINGON-8", "notes.lmn", "out"}, "unknown character set 'KLINGON-8'"},
      {{"-c", "UTF-8", "notes.lmn", "out"}, "character set 'UTF-8' is not an 8-bit set"},
      {{"--eol=cr", "notes.lmn", "out"}, "invalid argument 'cr' for '--eol' (crlf or lf)"},
      {{"-yn", "notes.lmn", "out"}, "options '--yes' and '--no-clobber' exclude each other"},
      {{"-"}, "standard input as INPUT needs an OUTPUT name"},
      {{"--quiet=yes", "notes.lmn", "out"}, "option '--quiet' doesn't allow an argument"},
  };
  for (const Case& c : cases) {
    // Typed lines would answer a prompt: none may be read.
    const ProgramRun run = Run(c.arguments, "notes.lmn\nout\n");
    EXPECT_EQ(run.out, "") << c.error;
    EXPECT_EQ(run.err, UsageError(c.error));
    EXPECT_EQ(run.status, 1) << c.error;
    EXPECT_TRUE(DirectoryHolds(1)) << c.error << ": a file was written";
  }
}

// --- Replacing an existing output -----------------------------------------

TEST_P(Options, YesReplacesAndNoClobberKeepsWithoutAsking) {
  Input("notes.lmn", OneNoteFile(Shopping));
  const std::string converted = Blocks({Shopping});
  for (const char* yes : {"-y", "--yes"}) {
    WriteFile(dir / "out.txt", "old");
    const ProgramRun run = Run({"notes.lmn", yes, "out.txt"}, "n\n");
    EXPECT_EQ(run.out, Intro + Converted(1) + Closing) << yes;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "out.txt"), converted);
  }
  for (const char* no : {"-n", "--no-clobber"}) {
    WriteFile(dir / "out.txt", "old");
    const ProgramRun run = Run({no, "notes.lmn", "out"}, "y\n");
    EXPECT_EQ(run.out, Intro + "Output file \"out.txt\" exists.\n") << no;
    EXPECT_EQ(run.err, Reason("out.txt: exists, not replaced"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
  }
  // Without an existing output both simply convert.
  for (const char* option : {"-y", "-n"}) {
    std::filesystem::remove(dir / "out.txt");
    const ProgramRun run = Run({option, "notes.lmn", "out.txt"});
    EXPECT_EQ(run.out, Intro + Converted(1) + Closing) << option;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "out.txt"), converted);
  }
  // A declined question, answered or not, gives the reason too.
  for (const char* answer : {"n\n", ""}) {
    WriteFile(dir / "out.txt", "old");
    const ProgramRun run = Run({"notes.lmn", "out.txt"}, answer);
    EXPECT_EQ(run.out, Intro + "Output file \"out.txt\" exists.  OK to replace?\n\n");
    EXPECT_EQ(run.err, Reason("out.txt: exists, not replaced"));
    EXPECT_EQ(run.status, 1);
  }
}

// --- Quiet ------------------------------------------------------------------

TEST_P(Options, QuietLeavesOutOnlyTheIntroductionDotsSummaryAndBanner) {
  Input("notes.lmn", SampleBytes);
  ProgramRun run = Run({"-q", "notes.lmn", "out.txt"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), Blocks(Sample));

  std::string cut = NotesFileBytes(20, {Shopping, {"Second", "second text", 0, {}}});
  cut.pop_back();
  Input("cut.lmn", cut);
  Input("old.lmn", NotesFileBytes(16, {Shopping}));
  Input("empty.lmn", NotesFileHeaderBytes(20));
  Input("text.lmn", "Dear diary");
  struct Case {
    std::vector<std::string> arguments;
    std::string typed, out, err;
    int status;
  };
  const Case cases[] = {
      {{"-q", "missing", "x"}, "", "Input file \"missing.lmn\" couldn't be found.\n",
       Reason("missing.lmn: No such file or directory"), 1},
      {{"-q", "notes.lmn", "no-such-dir/x"}, "", "Unable to open output file.\n",
       Reason("no-such-dir/x.txt: No such file or directory"), 1},
      {{"-q", "notes.lmn", "notes.lmn"}, "", "Output file \"notes.lmn\" is the input file.\n",
       Reason("notes.lmn: is the input file"), 1},
      {{"-q", "notes.lmn", "out.txt"}, "no\n", "Output file \"out.txt\" exists.  OK to replace?\n\n",
       Reason("out.txt: exists, not replaced"), 1},
      {{"-q", "text.lmn", "x"}, "", "Input file text.lmn isn't an LMN file or has been damaged.\n",
       Reason("text.lmn: not a notes file"), 2},
      {{"-q", "old.lmn", "x"}, "", "Input file old.lmn is a version this program can't convert.\n",
       Reason("old.lmn: version 16 cannot be converted (only 15 and 20)"), 2},
      {{"-q", "empty.lmn", "x"}, "", "The input file empty.lmn contains no notes.\n", "", 0},
      {{"-q", "cut.lmn", "x"}, "", "Error reading input file.\n",
       Reason("cut.lmn: cut short in note 2 at byte " + std::to_string(cut.size())), 2},
      {{"-q"}, "notes\n", InputPrompt.substr(0, InputPrompt.size() - 1) + "Enter the filename", "", 1},
  };
  for (const Case& c : cases) {
    run = Run(c.arguments, c.typed);
    if (c.arguments.size() == 1) {
      // Prompts still appear: the input prompt, then the output prompt that finds no answer.
      EXPECT_EQ(run.out, InputPrompt + OutputPrompt);
    } else {
      EXPECT_EQ(run.out, c.out) << c.arguments[1];
    }
    EXPECT_EQ(run.err, c.err) << c.arguments[1];
    EXPECT_EQ(run.status, c.status) << c.arguments[1];
  }
  EXPECT_EQ(ReadFile(dir / "x.txt"), Blocks({Shopping}));  // the cut file's whole note
}

// --- Line ends ----------------------------------------------------------------

TEST_P(Options, LfLineEndsNeverMixWithCrLf) {
  const std::vector<NoteFixture> notes = {
      {"Mixed", "one\r\ntwo\rthree\nfour\r\n", 0, {}},
      {"Empty", "", 1, {}},
      {"Long", std::string(70, 'w') + " and on\r\n\r\nend", 0, {}},
  };
  Input("notes.lmn", NotesFileBytes(20, notes));
  const ProgramRun run = Run({"--eol=lf", "notes.lmn", "out.txt"});
  EXPECT_EQ(run.out, Intro + Converted(3) + Closing);
  EXPECT_EQ(run.status, 0);
  const std::string output = ReadFile(dir / "out.txt");
  if (Name() == "lmnplain") {
    // The stored pairs become LF; the lone CR and the lone LF stay.
    const std::string first = "Mixed\n\none\ntwo\rthree\nfour\n\n\n\n";
    EXPECT_EQ(output.substr(0, first.size()), first);
  } else {
    // The wrapping writer takes each CR with the byte after it as a line break.
    const std::string first = "Mixed\n\none\ntwo\nhree\nfour\n\n\n";
    EXPECT_EQ(output.substr(0, first.size()), first);
  }
  EXPECT_EQ(output, WithLf(Blocks(notes)));
  EXPECT_EQ(Run({"-y", "--eol=crlf", "notes.lmn", "out.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), Blocks(notes));
}

// --- Character sets -----------------------------------------------------------

TEST_P(Options, EveryCp1252ByteBecomesItsUnicodeCharacter) {
  std::string high;
  for (int byte = 0x80; byte <= 0xFF; ++byte) high += static_cast<char>(byte);
  const std::vector<NoteFixture> notes = {
      {"All 128", high, 0, {}},
      {"Caf\xe9 \x80", "Ren\xe9 paid 5 \x80 for a cr\xe8me br\xfbl\xe9" "e.\r\nNext line \x93quoted\x94.", 0, {}},
      // Wrapping counts the stored bytes: the same lines break as without the option.
      {"Wrapped", std::string(59, '\xe9') + " " + std::string(50, '\xfc') + " tail", 0, {}},
  };
  Input("notes.lmn", NotesFileBytes(20, notes));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-u"}, {"--utf8"}, {"--charset=cp1252"}, {"-c", "WINDOWS-1252"}}) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-y", "notes.lmn", "out.txt"});
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.out, Intro + Converted(3) + Closing) << options[0];
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    const std::string output = ReadFile(dir / "out.txt");
    EXPECT_EQ(output, FromCp1252(Blocks(notes))) << options[0];
    EXPECT_NE(output.find("Caf\xc3\xa9 \xe2\x82\xac\r\n"), std::string::npos) << "the title is converted";
  }
  // With the line ends too.
  ASSERT_EQ(Run({"-yu", "--eol=lf", "notes.lmn", "out.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), WithLf(FromCp1252(Blocks(notes))));
}

TEST_P(Options, OtherCharacterSetsByName) {
  struct Case {
    const char* name;
    std::string stored, expected;
  };
  const Case cases[] = {
      {"ISO-8859-5", "\xb0\xd0\xa1\xf0 \xef", "\xd0\x90\xd0\xb0\xd0\x81\xe2\x84\x96 \xd1\x8f"},  // А а Ё № я
      {"iso-8859-5", "\xb0", "\xd0\x90"},
      {"CP437", "\xc9\xcd\xbb \x80\xe1\xfb", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xc3\x87\xc3\x9f\xe2\x88\x9a"},  // ╔═╗ Çß√
      {"ibm437", "\x9c", "\xc2\xa3"},  // £
      // One byte that stands for a syllable of up to four characters: 12 bytes of UTF-8.
      {"TSCII", "\x82\x8c",
       "\xe0\xae\xb8\xe0\xaf\x8d\xe0\xae\xb0\xe0\xaf\x80"    // U+0BB8 U+0BCD U+0BB0 U+0BC0
       "\xe0\xae\x95\xe0\xaf\x8d\xe0\xae\xb7\xe0\xaf\x8d"},  // U+0B95 U+0BCD U+0BB7 U+0BCD
  };
  for (const Case& c : cases) {
    Input("notes.lmn", OneNoteFile({"T", c.stored, 0, {}}));
    const ProgramRun run = Run({"--charset", c.name, "-y", "notes.lmn", "out.txt"});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(ReadFile(dir / "out.txt"), "T\r\n\r\n" + c.expected + "\r\n\r\n\r\n") << c.name;
  }
}

// --- Standard output and input ------------------------------------------------

TEST_P(Options, DashAsOutputIsStandardOutputAndTheConsoleMovesToStandardError) {
  Input("notes.lmn", SampleBytes);
  ProgramRun run = Run({"notes.lmn", "-"});
  EXPECT_EQ(run.out, Blocks(Sample));
  EXPECT_EQ(run.err, Intro + Converted(Sample.size()) + Closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(DirectoryHolds(1)) << "no file is made";

  // A file that holds no notes leaves standard output empty and erases nothing.
  Input("empty.lmn", NotesFileHeaderBytes(15));
  run = Run({"-u", "--eol=lf", "empty.lmn", "-"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, Intro + "The input file empty.lmn contains no notes.\n" + Closing);
  EXPECT_EQ(run.status, 0);

  // Never questioned, even when a file named "-" exists; that file stays.
  WriteFile(dir / "-", "a file named -");
  run = Run({"-q", "-u", "--eol=lf", "notes.lmn", "-"});
  EXPECT_EQ(run.out, WithLf(FromCp1252(Blocks(Sample))));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "-"), "a file named -");
}

// Notes for a standard output that is closed are refused at the opening, as
// for any output that cannot be written, and not lost with a success; a
// closed standard input is an input that cannot be opened.
TEST_P(Options, DashAsAClosedStreamIsRefused) {
  Input("notes.lmn", SampleBytes);
  RunOptions options = InDirectory(dir.path);
  options.closedStreams = {STDOUT_FILENO};
  ProgramRun run = RunProgram(program_, {"-q", "notes.lmn", "-"}, options);
  EXPECT_EQ(run.err, "Unable to open output file.\n" + Reason("standard output: Bad file descriptor"));
  EXPECT_EQ(run.status, 1);

  options.closedStreams = {STDIN_FILENO};
  run = RunProgram(program_, {"-q", "-", "out.txt"}, options);
  EXPECT_EQ(run.out, "Unable to open input file.\n");
  EXPECT_EQ(run.err, Reason("-: Bad file descriptor"));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(PathExists(dir / "out.txt"));
}

TEST_P(Options, DashAsInputIsStandardInputReadOnce) {
  // Notes larger than the read-ahead and a note of 255 extra blocks, so that
  // blocks are skipped by reading and the buffer is refilled mid-note.
  std::vector<NoteFixture> notes = Sample;
  for (int i = 0; i < 20; ++i) notes.push_back({"Big " + std::to_string(i), std::string(60000, 'a' + i % 26), 255, {}});
  notes.push_back({"Last", "the end", 0, {}});
  const std::string bytes = NotesFileBytes(20, notes);
  ASSERT_GT(bytes.size(), 2u * 1024 * 1024) << "larger than the read-ahead";

  RunOptions options = InDirectory(dir.path, bytes);
  ProgramRun run = RunProgram(program_, {"-", "out.txt"}, options);
  EXPECT_EQ(run.out, Intro + Converted(notes.size()) + Closing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), Blocks(notes));

  // Both streams at once.
  run = RunProgram(program_, {"-q", "-", "-"}, options);
  EXPECT_EQ(run.out, Blocks(notes));
  EXPECT_EQ(run.status, 0);

  // An existing output is replaced only with --yes: standard input holds no answer.
  run = RunProgram(program_, {"-", "out.txt"}, options);
  EXPECT_EQ(run.out, Intro + "Output file \"out.txt\" exists.\n");
  EXPECT_EQ(run.err, Reason("out.txt: exists, not replaced"));
  EXPECT_EQ(run.status, 1);
  run = RunProgram(program_, {"-qy", "-", "out.txt"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), Blocks(notes));
}

TEST_P(Options, StreamsEndAsFilesDo) {
  const NoteFixture second{"Second", "the second note's text", 2, {}};
  const std::string whole = NotesFileBytes(20, {Shopping, second});
  const std::size_t secondStart = 21 + NoteBytes(Shopping).size();
  std::string dangling = NotesFileBytes(20, {Shopping, {"Dangling", "", 5, {}}});
  dangling.resize(dangling.size() - 3 * 582);
  struct Case {
    const char* what;
    std::string bytes, console, err;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"cut in the second header", whole.substr(0, secondStart + 100), "..Error reading input file.\n",
       Reason("-: cut short in note 2 at byte " + std::to_string(secondStart + 100)), 2, Blocks({Shopping})},
      {"cut in the extra blocks", whole.substr(0, secondStart + 257 + 600), "..Error reading input file.\n",
       Reason("-: cut short in note 2 at byte " + std::to_string(secondStart + 257 + 600)), 2, Blocks({Shopping})},
      {"cut in the second text", whole.substr(0, whole.size() - 1), "..Error reading input file.\n",
       Reason("-: cut short in note 2 at byte " + std::to_string(whole.size() - 1)), 2, Blocks({Shopping})},
      {"blocks past the end, no text", dangling, Converted(2), "", 0,
       Blocks({Shopping, {"Dangling", "", 5, {}}})},
      {"nothing at all", "", "Input file - isn't an LMN file or has been damaged.\n", Reason("-: not a notes file"), 2, ""},
      {"the header alone", NotesFileHeaderBytes(20), "The input file - contains no notes.\n", "", 0, ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "out.txt");
    const ProgramRun run = RunProgram(program_, {"-", "out.txt"}, InDirectory(dir.path, c.bytes));
    EXPECT_EQ(run.out, Intro + c.console + Closing) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    if (c.output.empty()) {
      EXPECT_FALSE(PathExists(dir / "out.txt")) << c.what;
    } else {
      EXPECT_EQ(ReadFile(dir / "out.txt"), c.output) << c.what;
    }
  }
}

// A stream whose first read fails ends as a file whose first read fails: the
// fatal report with the system's reason, not "isn't an LMN file".
TEST_P(Options, AStreamThatCannotBeReadEndsAsAFileThatCannotBeRead) {
  RunOptions options = InDirectory(dir.path);
  options.inputFile = dir.path;  // a directory: every read fails
  const ProgramRun run = RunProgram(program_, {"-", "out.txt"}, options);
  EXPECT_EQ(run.out, Intro);
  EXPECT_EQ(run.err, "Runtime error 021 at 0001:0020.\n" + Reason("reading -: Is a directory"));
  EXPECT_EQ(run.status, EISDIR);
}

TEST_P(Options, AFifoIsReadAsAStream) {
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  for (const std::string& bytes : {SampleBytes, std::string("not notes")}) {
    // The writer's open waits for the program's, and the program's for the writer's.
    std::thread writer([&] { std::ofstream(dir / "pipe", std::ios::binary) << bytes; });
    const ProgramRun run = Run({"-y", "pipe", "out.txt"});
    writer.join();
    if (bytes == SampleBytes) {
      EXPECT_EQ(run.out, Intro + Converted(Sample.size()) + Closing);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ReadFile(dir / "out.txt"), Blocks(Sample));
    } else {
      EXPECT_EQ(run.out, Intro + "Input file pipe isn't an LMN file or has been damaged.\n" + Closing);
      EXPECT_EQ(run.err, Reason("pipe: not a notes file"));
      EXPECT_EQ(run.status, 2);
    }
  }
}

// --- Reasons on a terminal ----------------------------------------------------

TEST_P(Options, OnOneTerminalOnlyReasonsThatAddSomethingAreRepeated) {
  Input("notes.lmn", OneNoteFile(Shopping));
  std::string cut = SampleBytes.substr(0, 500);
  Input("cut.lmn", cut);
  WriteFile(dir / "out.txt", "old");
  PtySession kept;
  ASSERT_TRUE(StartOnPty(kept, program_, {"-n", "notes.lmn", "out.txt"}, dir.path, "dumb"));
  EXPECT_EQ(WaitForExit(kept), 1);
  EXPECT_NE(kept.transcript.find("Output file \"out.txt\" exists."), std::string::npos) << kept.transcript;
  EXPECT_EQ(kept.transcript.find("not replaced"), std::string::npos) << kept.transcript;

  PtySession damaged;
  ASSERT_TRUE(StartOnPty(damaged, program_, {"-y", "cut.lmn", "out.txt"}, dir.path, "dumb"));
  EXPECT_EQ(WaitForExit(damaged), 2);
  EXPECT_NE(damaged.transcript.find(Name() + ": cut.lmn: cut short in note 2 at byte 500"), std::string::npos)
      << damaged.transcript;
}

TEST_P(Options, TheTitleGoesWithTheConsole) {
  Input("notes.lmn", OneNoteFile(Shopping));
  // On a terminal the console on standard error still sets the title.
  PtySession session;
  ASSERT_TRUE(StartOnPty(session, program_, {"-q", "notes.lmn", "-"}, dir.path, "xterm"));
  EXPECT_EQ(WaitForExit(session), 0);
  EXPECT_EQ(session.transcript.find("\033]0;"), 0u) << session.transcript;
  // Not on a pipe.
  const ProgramRun run = Run({"notes.lmn", "-"});
  EXPECT_EQ(run.err.find('\033'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Options, testing::ValuesIn(ConverterPrograms),
                         [](const testing::TestParamInfo<ConverterProgram>& info) { return info.param.name; });
