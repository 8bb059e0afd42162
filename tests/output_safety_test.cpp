// Both programs never touch a file the user did not mean: an existing output
// stays as it was until a note is written to it, a notes file is never the
// output, nor the console's file either file, a symbolic link to nothing is
// refused, a locked output is left to its holder, and the file-size limit is
// a failed write.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "tests/end_to_end.h"

namespace {

const NoteFixture Diary{"Diary", "a day like any other", 0, {}};
const std::string Kept = "kept exactly as it was";
const std::string Question = "Output file \"keep.txt\" exists.  OK to replace?\n\n";

std::string QuotedLine(const std::string& before, const std::string& name, const std::string& after) {
  return before + "\"" + name + "\"" + after + "\n";
}

// One run in a fresh directory holding in.lmn (input bytes) and, unless empty,
// keep.txt (Kept); setup may add more.
struct Case {
  const char* what;
  std::string input;
  std::vector<std::string> arguments;
  std::string typed;
  std::string out;  // after the introduction
  int status;
  std::string keep;  // what keep.txt holds afterwards; "" for absent
  std::string reason;  // on standard error after "PROGRAM: ", if any
  std::function<void(const TempDir&)> setup = nullptr;
  std::function<void(const TempDir&)> check = nullptr;
};

}  // namespace

TEST(OutputSafety, AFileTheUserDidNotMeanIsNeverTouched) {
  const std::string oneNote = NotesFileBytes(20, {Diary});
  const std::string damaged = "Input file in.lmn isn't an LMN file or has been damaged.\n" + Closing;
  const std::string header = NotesFileHeaderBytes(20);
  for (const ConverterProgram& program : ConverterPrograms) {
    const std::string converted = program.block(Diary.title, Diary.text);
    const std::vector<Case> cases = {
        {"a converted note replaces the old output", oneNote, {"in.lmn", "keep.txt"}, "y\n",
         Question + Converted(1) + Closing, 0, converted, ""},
        {"an input that is not a notes file", "Dear diary", {"in.lmn", "keep.txt"}, "y\n", Question + damaged, 2, Kept,
         "in.lmn: not a notes file"},
        {"an input of another version", NotesFileBytes(16, {Diary}), {"in.lmn", "keep.txt"}, "y\n",
         Question + "Input file in.lmn is a version this program can't convert.\n" + Closing, 2, Kept,
         "in.lmn: version 16 cannot be converted (only 15 and 20)"},
        {"an input without notes", header, {"in.lmn", "keep.txt"}, "y\n",
         Question + "The input file in.lmn contains no notes.\n" + Closing, 0, Kept, ""},
        {"an input cut in its first note", oneNote.substr(0, oneNote.size() - 3), {"in.lmn", "keep.txt"}, "y\n",
         Question + Dots(1) + "Error reading input file.\n" + Closing, 2, Kept,
         "in.lmn: cut short in note 1 at byte " + std::to_string(oneNote.size() - 3)},
        {"a new output of a rejected input is erased", "Dear diary", {"in.lmn", "new.txt"}, "", damaged, 2, Kept,
         "in.lmn: not a notes file", nullptr, [](const TempDir& dir) { EXPECT_FALSE(PathExists(dir / "new.txt")); }},
        // A second archive as the output, as "lmnplain *.lmn" gives it.
        {"another notes file as the output", oneNote, {"in.lmn", "other.lmn"}, "y\n",
         QuotedLine("Output file ", "other.lmn", " is a notes file."), 1, Kept, "other.lmn: is a notes file",
         [&](const TempDir& dir) { WriteFile(dir / "other.lmn", header); },
         [&](const TempDir& dir) { EXPECT_EQ(ReadFile(dir / "other.lmn"), header); }},
        // Its signature damaged, it no longer looks like one: the name decides.
        {"a damaged notes file as the output", oneNote, {"-y", "in.lmn", "Other.LMN"}, "",
         QuotedLine("Output file ", "Other.LMN", " is a notes file."), 1, Kept, "Other.LMN: is a notes file",
         [&](const TempDir& dir) { WriteFile(dir / "Other.LMN", "XXXX" + oneNote.substr(4)); },
         [&](const TempDir& dir) { EXPECT_EQ(ReadFile(dir / "Other.LMN"), "XXXX" + oneNote.substr(4)); }},
        {"a new name with the notes files' extension", oneNote, {"in.lmn", "new.lmn"}, "",
         QuotedLine("Output file ", "new.lmn", " has the notes files' extension."), 1, Kept,
         "new.lmn: has the notes files' extension", nullptr,
         [](const TempDir& dir) { EXPECT_FALSE(PathExists(dir / "new.lmn")); }},
        {"the input as the output is named so", oneNote, {"-y", "in.lmn", "./in.lmn"}, "",
         QuotedLine("Output file ", "./in.lmn", " is the input file."), 1, Kept, "./in.lmn: is the input file"},
        {"a file starting with part of the signature is no notes file", oneNote, {"in.lmn", "part.txt"}, "y\n",
         QuotedLine("Output file ", "part.txt", " exists.  OK to replace?") + "\n" + Converted(1) + Closing, 0, Kept, "",
         [&](const TempDir& dir) { WriteFile(dir / "part.txt", header.substr(0, 15)); },
         [&](const TempDir& dir) { EXPECT_EQ(ReadFile(dir / "part.txt"), converted); }},
        // Asking would not say where the file would be created: refused.
        {"a symbolic link to nothing", oneNote, {"in.lmn", "link.txt"}, "y\n",
         QuotedLine("Output file ", "link.txt", " is a broken symbolic link."), 1, Kept,
         "link.txt: is a broken symbolic link",
         [](const TempDir& dir) { ASSERT_EQ(symlink("elsewhere/target.txt", (dir / "link.txt").c_str()), 0); },
         [](const TempDir& dir) {
           EXPECT_TRUE(PathExists(dir / "link.txt"));
           EXPECT_FALSE(PathExists(dir / "elsewhere"));
         }},
        {"a symbolic link to nothing in this folder", oneNote, {"in.lmn", "link"}, "",
         QuotedLine("Output file ", "link.txt", " is a broken symbolic link."), 1, Kept,
         "link.txt: is a broken symbolic link",
         [](const TempDir& dir) { ASSERT_EQ(symlink("target.txt", (dir / "link.txt").c_str()), 0); },
         [](const TempDir& dir) { EXPECT_FALSE(PathExists(dir / "target.txt")); }},
        {"a symbolic link to an existing file is asked about", oneNote, {"in.lmn", "link.txt"}, "y\n",
         QuotedLine("Output file ", "link.txt", " exists.  OK to replace?") + "\n" + Converted(1) + Closing, 0, Kept, "",
         [](const TempDir& dir) {
           WriteFile(dir / "target.txt", "old");
           ASSERT_EQ(symlink("target.txt", (dir / "link.txt").c_str()), 0);
         },
         [&](const TempDir& dir) { EXPECT_EQ(ReadFile(dir / "target.txt"), converted); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(program.path + ": " + c.what);
      TempDir dir;
      WriteFile(dir / "in.lmn", c.input);
      WriteFile(dir / "keep.txt", Kept);
      if (c.setup) c.setup(dir);
      const ProgramRun run = RunProgram(program.path, c.arguments, InDirectory(dir.path, c.typed));
      EXPECT_EQ(run.out, Intro + c.out);
      EXPECT_EQ(run.err, c.reason.empty() ? "" : program.name + ": " + c.reason + "\n");
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(ReadFile(dir / "in.lmn"), c.input) << "input changed";
      EXPECT_EQ(ReadFile(dir / "keep.txt"), c.keep);
      if (c.check) c.check(dir);
    }
  }
}

// "*.lmn" with a damaged archive second: it is not taken as the output, and
// the names beyond the output are named as ignored.
TEST(OutputSafety, AGlobOfArchivesOverwritesNone) {
  const std::string good = NotesFileBytes(20, {Diary});
  const std::string damaged = "LMX" + good.substr(3);
  for (const ConverterProgram& program : ConverterPrograms) {
    SCOPED_TRACE(program.path);
    TempDir dir;
    WriteFile(dir / "a-good.lmn", good);
    WriteFile(dir / "b-sigdamaged.lmn", damaged);
    WriteFile(dir / "c-other.lmn", good);
    const ProgramRun run =
        RunProgram(program.path, {"-qy", "a-good.lmn", "b-sigdamaged.lmn", "c-other.lmn"}, InDirectory(dir.path));
    EXPECT_EQ(run.out, QuotedLine("Output file ", "b-sigdamaged.lmn", " is a notes file."));
    EXPECT_EQ(run.err, program.name + ": ignoring extra argument 'c-other.lmn'\n" + program.name +
                           ": b-sigdamaged.lmn: is a notes file\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / "b-sigdamaged.lmn"), damaged);
    EXPECT_EQ(ReadFile(dir / "a-good.lmn"), good);
    EXPECT_EQ(ReadFile(dir / "c-other.lmn"), good);
  }
}

// A replaced output is a new file put in the old one's place, with its mode;
// a symbolic link keeps pointing to it; where a new file cannot serve (another
// hard link to the old one, a folder that cannot be written), the old file is
// written in place.
TEST(OutputSafety, AReplacedOutputIsANewFileInTheOldOnesPlace) {
  const std::string oneNote = NotesFileBytes(20, {Diary});
  struct stat status {};
  for (const ConverterProgram& program : ConverterPrograms) {
    SCOPED_TRACE(program.path);
    const std::string converted = program.block(Diary.title, Diary.text);
    TempDir dir;
    WriteFile(dir / "in.lmn", oneNote);
    WriteFile(dir / "old.txt", Kept);
    ASSERT_EQ(chmod((dir / "old.txt").c_str(), 0604), 0);
    ASSERT_EQ(symlink("old.txt", (dir / "link.txt").c_str()), 0);
    ASSERT_EQ(stat((dir / "old.txt").c_str(), &status), 0);
    const ino_t before = status.st_ino;
    ProgramRun run = RunProgram(program.path, {"-qy", "in.lmn", "link.txt"}, InDirectory(dir.path));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "old.txt"), converted);
    ASSERT_EQ(lstat((dir / "old.txt").c_str(), &status), 0);
    EXPECT_NE(status.st_ino, before);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    ASSERT_EQ(lstat((dir / "link.txt").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(DirectoryEntries(dir.path), (std::set<std::string>{"in.lmn", "link.txt", "old.txt"}));

    // Another hard link: both names keep the one file, written in place.
    WriteFile(dir / "old.txt", Kept);
    ASSERT_EQ(link((dir / "old.txt").c_str(), (dir / "other.txt").c_str()), 0);
    run = RunProgram(program.path, {"-qy", "in.lmn", "old.txt"}, InDirectory(dir.path));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "other.txt"), converted);
    EXPECT_EQ(DirectoryEntries(dir.path), (std::set<std::string>{"in.lmn", "link.txt", "old.txt", "other.txt"}));

    // A new file left by a run that was killed is not replaced: the next name serves.
    ASSERT_EQ(unlink((dir / "other.txt").c_str()), 0);
    WriteFile(dir / "old.txt", Kept);
    WriteFile(dir / "old.txt.partial", "left over");
    run = RunProgram(program.path, {"-qy", "in.lmn", "old.txt"}, InDirectory(dir.path));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "old.txt"), converted);
    EXPECT_EQ(ReadFile(dir / "old.txt.partial"), "left over");
    EXPECT_FALSE(PathExists(dir / "old.txt.partial.2"));
  }
}

// A FIFO (as the /dev/fd/63 of ">(wc -c)") or a device named as the output is
// written as named, not given ".txt"; it is asked about as any existing output.
TEST(OutputSafety, AFifoAsTheOutputIsWrittenAsNamed) {
  const std::string oneNote = NotesFileBytes(20, {Diary});
  for (const ConverterProgram& program : ConverterPrograms) {
    SCOPED_TRACE(program.path);
    TempDir dir;
    WriteFile(dir / "in.lmn", oneNote);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
      const int fifo = open((dir / "pipe").c_str(), O_RDONLY | O_CLOEXEC);
      if (fifo < 0) return;
      char bytes[4096];
      for (ssize_t got; (got = read(fifo, bytes, sizeof bytes)) > 0;) received.append(bytes, static_cast<std::size_t>(got));
      close(fifo);
    });
    ProgramRun run = RunProgram(program.path, {"in.lmn", "pipe"}, InDirectory(dir.path, "n\n"));
    EXPECT_EQ(run.out, Intro + QuotedLine("Output file ", "pipe", " exists.  OK to replace?") + "\n");
    EXPECT_EQ(run.status, 1);
    run = RunProgram(program.path, {"-qy", "in.lmn", "pipe"}, InDirectory(dir.path));
    // A reader still waiting (the run never opened the FIFO) is let go.
    const int writer = open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
    reader.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(received, program.block(Diary.title, Diary.text));
    EXPECT_EQ(DirectoryEntries(dir.path), (std::set<std::string>{"in.lmn", "pipe"}));
  }
}

// Run as an unprivileged user where possible: where no new file may take the
// old one's place (a folder the user cannot write; another's file in a sticky
// folder such as /tmp), the old file is written in place, as the user may.
TEST(OutputSafety, WhereNoNewFileMayTakeItsPlaceTheOutputIsWrittenInPlace) {
  const std::string oneNote = NotesFileBytes(20, {Diary});
  for (const ConverterProgram& program : ConverterPrograms) {
    SCOPED_TRACE(program.path);
    TempDir dir;
    std::filesystem::copy_file(program.path, dir / program.name);
    ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);
    WriteFile(dir / "in.lmn", oneNote);
    ASSERT_EQ(mkdir((dir / "closed").c_str(), 0755), 0);
    for (const std::string& output : {std::string("old.txt"), std::string("closed/old.txt")}) {
      SCOPED_TRACE(output);
      WriteFile(dir / output, Kept);
      ASSERT_EQ(chmod((dir / output).c_str(), 0666), 0);
      struct stat before {};
      ASSERT_EQ(stat((dir / output).c_str(), &before), 0);
      RunOptions options = InDirectory(dir.path);
      options.unprivileged = true;
      const ProgramRun run = RunProgram(dir / program.name, {"-qy", "in.lmn", output}, options);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ReadFile(dir / output), program.block(Diary.title, Diary.text));
      struct stat after {};
      ASSERT_EQ(stat((dir / output).c_str(), &after), 0);
      if (geteuid() == 0) {
        EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";
      }
      EXPECT_EQ(DirectoryEntries(dir / "closed"), output == "old.txt" ? std::set<std::string>{}
                                                                       : std::set<std::string>{"old.txt"});
    }
  }
}

TEST(OutputSafety, AnOutputLockedByAnotherRunIsLeftToIt) {
  const std::string oneNote = NotesFileBytes(20, {Diary});
  for (const ConverterProgram& program : ConverterPrograms) {
    SCOPED_TRACE(program.path);
    TempDir dir;
    WriteFile(dir / "in.lmn", oneNote);
    WriteFile(dir / "keep.txt", Kept);
    // This process holds the lock, as a run converting into the file would.
    const int holder = open((dir / "keep.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ProgramRun run = RunProgram(program.path, {"in.lmn", "keep.txt"}, InDirectory(dir.path, "y\n"));
    EXPECT_EQ(run.out, Intro + Question + QuotedLine("Output file ", "keep.txt", " is in use."));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / "keep.txt"), Kept);
    close(holder);

    // Once given up, the file is the run's.
    run = RunProgram(program.path, {"in.lmn", "keep.txt"}, InDirectory(dir.path, "y\n"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "keep.txt"), program.block(Diary.title, Diary.text));
  }
}

// A device is neither erased nor emptied, so it is not locked: two runs that
// write into one device at once (each test of a full disk into /dev/full)
// must not refuse each other.
TEST(OutputSafety, ADeviceAsTheOutputIsNotLocked) {
  const std::string oneNote = NotesFileBytes(20, {Diary});
  for (const ConverterProgram& program : ConverterPrograms) {
    SCOPED_TRACE(program.path);
    TempDir dir;
    WriteFile(dir / "in.lmn", oneNote);
    ASSERT_EQ(symlink("/dev/zero", (dir / "device.txt").c_str()), 0);
    const int holder = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const ProgramRun run = RunProgram(program.path, {"in.lmn", "device.txt"}, InDirectory(dir.path, "y\n"));
    close(holder);
    EXPECT_EQ(run.out, Intro + QuotedLine("Output file ", "device.txt", " exists.  OK to replace?") + "\n" +
                           Converted(1) + Closing);
    EXPECT_EQ(run.status, 0);
  }
}

TEST(OutputSafety, TheConsoleIsNeitherTheInputNorTheOutput) {
  const std::string oneNote = NotesFileBytes(20, {Diary});
  struct Redirection {
    const char* what;
    std::string command;  // run by sh with the program as $0
    std::string typed;
    std::string err;
    std::string consoleFile;  // the file the console is on
    std::string consoleBytes;  // what it holds afterwards
  };
  const std::vector<Redirection> redirections = {
      {"standard output appended to the input", "exec \"$0\" in.lmn keep.txt >>in.lmn", "",
       "Standard output is the input file \"in.lmn\".\n", "in.lmn", oneNote},
      {"standard output appended to the output", "exec \"$0\" in.lmn keep.txt >>keep.txt", "y\n",
       "Standard output is the output file \"keep.txt\".\n", "keep.txt", Kept},
      {"standard output on the output given without its extension", "exec \"$0\" in keep >>keep.txt", "y\n",
       "Standard output is the output file \"keep.txt\".\n", "keep.txt", Kept},
      // The reason cannot go where it would land in the file: none is given.
      {"standard error on the input", "exec \"$0\" in.lmn keep.txt 2>>in.lmn", "", "", "in.lmn", oneNote},
      {"standard error on the output", "exec \"$0\" in.lmn keep.txt 2>>keep.txt", "y\n", "", "keep.txt", Kept},
      // A listing or a check reads its inputs only: none may take its lines,
      // nor its reasons; refused before the first input is looked at.
      {"a listing appended to a later input", "exec \"$0\" --list keep.txt in.lmn >>in.lmn", "",
       "Standard output is the input file \"in.lmn\".\n", "in.lmn", oneNote},
      {"a listing of standard input appended to it", "exec \"$0\" --list --json - <in.lmn >>in.lmn", "",
       "Standard output is the input file \"-\".\n", "in.lmn", oneNote},
      {"a check's reasons appended to an input", "exec \"$0\" --check keep.txt in.lmn 2>>in.lmn", "", "", "in.lmn",
       oneNote},
      // A typed name is known only after its prompt, which is in the file then;
      // no note is.
      {"standard output on a typed output", "exec \"$0\" in.lmn >>keep.txt", "keep.txt\n",
       "Standard output is the output file \"keep.txt\".\n", "keep.txt", Kept + Intro + OutputPrompt},
  };
  for (const ConverterProgram& program : ConverterPrograms) {
    for (const Redirection& r : redirections) {
      SCOPED_TRACE(program.path + ": " + r.what);
      TempDir dir;
      WriteFile(dir / "in.lmn", oneNote);
      WriteFile(dir / "keep.txt", Kept);
      const ProgramRun run = RunProgram("/bin/sh", {"-c", r.command, program.path}, InDirectory(dir.path, r.typed));
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, r.err);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(ReadFile(dir / r.consoleFile), r.consoleBytes);
      EXPECT_EQ(ReadFile(dir / "in.lmn"), oneNote);
    }
  }
  // The console on any other file is no reason to stop.
  TempDir dir;
  WriteFile(dir / "in.lmn", oneNote);
  const ProgramRun run =
      RunProgram("/bin/sh", {"-c", "exec \"$0\" in.lmn out.txt >console.txt 2>&1", LMNPLAIN_PATH}, InDirectory(dir.path));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "console.txt"), Intro + Converted(1) + Closing);
  EXPECT_EQ(ReadFile(dir / "out.txt"), PlainNoteBlock(Diary));
}

// An old output whose name leaves no room for ".partial" within a name's
// 255 bytes (85 CJK characters are 255) is replaced by a new file all the
// same: a run that fails on the way (here the file-size limit) keeps it whole.
TEST(OutputSafety, AnOutputNamedNearTheLimitIsReplacedByANewFile) {
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 40; ++i) notes.push_back({"Note " + std::to_string(i), std::string(100, 'x'), 0, {}});
  const std::string bytes = NotesFileBytes(20, notes);
  for (const ConverterProgram& program : ConverterPrograms) {
    std::string whole;
    for (const NoteFixture& note : notes) whole += program.block(note.title, note.text);
    for (const std::size_t length : {std::size_t{247}, std::size_t{250}, std::size_t{255}}) {
      SCOPED_TRACE(program.path + ": a name of " + std::to_string(length) + " bytes");
      const std::string name = std::string(length - 4, 'n') + ".txt";
      TempDir dir;
      WriteFile(dir / "in.lmn", bytes);
      WriteFile(dir / name, Kept);
      ProgramRun run = RunProgram("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" -qy in.lmn \"$1\"", program.path, name},
                                  InDirectory(dir.path));
      EXPECT_EQ(run.status, 101);
      EXPECT_EQ(run.err, "Runtime error 101 at 0002:0010.\n" + program.name + ": writing " + name +
                             ": File too large\n" + program.name + ": " + name + ": not replaced, the old file was kept\n");
      EXPECT_EQ(ReadFile(dir / name), Kept);
      EXPECT_EQ(DirectoryEntries(dir.path), (std::set<std::string>{"in.lmn", name}));

      struct stat status {};
      ASSERT_EQ(stat((dir / name).c_str(), &status), 0);
      const ino_t before = status.st_ino;
      run = RunProgram(program.path, {"-qy", "in.lmn", name}, InDirectory(dir.path));
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ReadFile(dir / name), whole);
      ASSERT_EQ(stat((dir / name).c_str(), &status), 0);
      EXPECT_NE(status.st_ino, before);
      EXPECT_EQ(DirectoryEntries(dir.path), (std::set<std::string>{"in.lmn", name}));
    }
  }
}

TEST(OutputSafety, TheFileSizeLimitIsAFailedWrite) {
  // Notes enough for an output well beyond one 512-byte block.
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 40; ++i) notes.push_back({"Note " + std::to_string(i), std::string(100, 'x'), 0, {}});
  const std::string bytes = NotesFileBytes(20, notes);
  for (const ConverterProgram& program : ConverterPrograms) {
    SCOPED_TRACE(program.path);
    TempDir dir;
    WriteFile(dir / "in.lmn", bytes);
    // sh's ulimit sets the limit in the child, in blocks of 512 bytes.
    ProgramRun run = RunProgram("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" in.lmn out.txt", program.path},
                                InDirectory(dir.path));
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.out, Intro + Dots(notes.size()));
    EXPECT_EQ(run.err, "Runtime error 101 at 0002:0010.\n" + program.name + ": writing out.txt: File too large\n");
    std::string whole;
    for (const NoteFixture& note : notes) whole += program.block(note.title, note.text);
    EXPECT_EQ(ReadFile(dir / "out.txt"), whole.substr(0, 512));
    EXPECT_EQ(ReadFile(dir / "in.lmn"), bytes);

    // Only the console, a file already at the limit, would exceed it: its
    // failures are ignored, as every console failure is.
    std::remove((dir / "out.txt").c_str());
    WriteFile(dir / "console.txt", std::string(512, '-'));
    run = RunProgram("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" in.lmn out.txt >>console.txt", program.path},
                     InDirectory(dir.path));
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 101) << "the output is still beyond the limit";
    WriteFile(dir / "small.lmn", NotesFileBytes(20, {Diary}));
    run = RunProgram("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" small.lmn small.txt >>console.txt", program.path},
                     InDirectory(dir.path));
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "small.txt"), program.block(Diary.title, Diary.text));
    EXPECT_EQ(ReadFile(dir / "console.txt"), std::string(512, '-'));

    // --help on a file at the limit: a failed write, told as such.
    run = RunProgram("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" --help >>console.txt", program.path},
                     InDirectory(dir.path));
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err, "");
  }
}
