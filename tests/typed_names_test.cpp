// Names as both programs take them: typed lines from a file ending in CR LF,
// names holding a zero byte, the upper-case default extension of the notes
// program's own system, and "~" in typed names.
#include <filesystem>

#include "tests/end_to_end.h"

namespace {

// A notes file whose one note is titled with its own name, so that the output
// tells which file was converted.
// A ".txt" name is an old output instead.
std::string NamedNotesFile(const std::string& name) {
  return name.ends_with(".txt") ? "an old output" : NotesFileBytes(20, {{name, "text", 0, {}}});
}

struct Case {
  const char* what;
  std::vector<std::string> inputs;  // files in the directory (home/ is HOME): notes files, or old outputs
  std::vector<std::string> arguments;
  std::string typed;
  std::string out;       // after the introduction and before the closing banner
  int status;
  std::string converted;  // the input converted, "" for none
  std::string output;     // where the output is then
  std::vector<std::string> absent = {};  // names that must not exist afterwards
};

}  // namespace

TEST(TypedNames, AreTakenAsTheUserMeantThem) {
  const std::string notFound = " couldn't be found.\n";
  const std::vector<Case> cases = {
      {"typed lines ending in CR LF", {"in.lmn"}, {}, "in\r\nout\r\n", InputPrompt + OutputPrompt + Converted(1), 0,
       "in.lmn", "out.txt", {"out\r.txt"}},
      {"an answer ending in CR LF", {"in.lmn", "old.txt"}, {"in.lmn"}, "old\r\nyes\r\n",
       OutputPrompt + "Output file \"old.txt\" exists.  OK to replace?\n\n" + Converted(1), 0, "in.lmn", "old.txt"},
      {"a zero byte in a typed input name", {"in.lmn"}, {}, std::string("in.lmn\0.zzz\n", 12),
       InputPrompt + "Input file \"" + std::string("in.lmn\0.zzz", 11) + "\"" + notFound, 1, "", ""},
      {"a zero byte in a typed output name", {"in.lmn"}, {"in.lmn"}, std::string("out3\0.zzz\n", 10),
       OutputPrompt + "Unable to open output file.\n", 1, "", "", {"out3", "out3.txt"}},
      {"only the upper-case extension exists", {"OLDNOTES.LMN"}, {"OLDNOTES", "out"}, "", Converted(1), 0,
       "OLDNOTES.LMN", "out.txt"},
      {"only the upper-case extension exists, typed", {"OLDNOTES.LMN"}, {}, "OLDNOTES\nout\n",
       InputPrompt + OutputPrompt + Converted(1), 0, "OLDNOTES.LMN", "out.txt"},
      {"the lower-case extension comes first", {"notes.lmn", "notes.LMN"}, {"notes", "out"}, "", Converted(1), 0,
       "notes.lmn", "out.txt"},
      {"neither exists", {"notes.LMx"}, {"notes", "out"}, "", "Input file \"notes.lmn\"" + notFound, 1, "", ""},
      {"the home directory in typed names", {"home/in.lmn"}, {}, "~/in\n~/out\n",
       InputPrompt + OutputPrompt + Converted(1), 0, "home/in.lmn", "home/out.txt"},
      // The shell has expanded the arguments already: a "~" left in one is a name.
      {"no home directory in arguments", {"home/in.lmn"}, {"~/in", "~/out"}, "", "Input file \"~/in.lmn\"" + notFound,
       1, "", ""},
      {"a user without a home directory", {"in.lmn"}, {}, "~no-such-user-here/in\n",
       InputPrompt + "Input file \"~no-such-user-here/in.lmn\"" + notFound, 1, "", ""},
  };
  for (const ConverterProgram& program : ConverterPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(program.path + ": " + c.what);
      TempDir dir;
      std::filesystem::create_directory(dir / "home");
      for (const std::string& input : c.inputs) WriteFile(dir / input, NamedNotesFile(input));
      RunOptions options = InDirectory(dir.path, c.typed);
      options.environment = {"HOME=" + (dir / "home")};
      const ProgramRun run = RunProgram(program.path, c.arguments, options);
      EXPECT_EQ(run.out, Intro + c.out + (c.status == 0 ? Closing : ""));
      EXPECT_EQ(run.status, c.status);
      if (!c.converted.empty()) {
        EXPECT_EQ(ReadFile(dir / c.output), program.block(c.converted, "text"));
      }
      for (const std::string& input : c.inputs) {
        if (input == c.output) continue;
        EXPECT_EQ(ReadFile(dir / input), NamedNotesFile(input)) << input;
      }
      for (const std::string& name : c.absent) EXPECT_FALSE(PathExists(dir / name)) << name;
    }
  }
}

TEST(TypedNames, MessagesShowTheNameUsed) {
  TempDir dir;
  WriteFile(dir / "OLDNOTES.LMN", "not a notes file");
  const ProgramRun run = RunProgram(LMNPLAIN_PATH, {"OLDNOTES", "out"}, InDirectory(dir.path));
  EXPECT_EQ(run.out, Intro + "Input file OLDNOTES.LMN isn't an LMN file or has been damaged.\n" + Closing);
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(PathExists(dir / "out.txt"));
}
