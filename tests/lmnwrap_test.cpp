// lmnwrap run as a process: each note re-flowed, the bytes written out in full
// here (the cases both programs share are in conversion_test.cpp).
#include "bench/bench_notes.h"
#include "notesfile/notes_format.h"
#include "platform/input_file.h"
#include "tests/end_to_end.h"

namespace {

// Hands the program's path to the shared fixture, so Run in the tests starts this converter.
class Wrap : public ProgramTest {
 protected:
  Wrap() : ProgramTest(LMNWRAP_PATH) {}
};

}  // namespace

TEST_F(Wrap, ConvertsAMultiNoteFileToExactBytes) {
  const std::string longParagraph =
      "The river was high this spring, higher than anyone in the village could remember, and the old "
      "footbridge by the mill finally gave way.";
  // In turn: a stored line break, an empty text with extra blocks, a long paragraph that ends in
  // its own CR LF, and 130 characters without a space.
  const std::vector<NoteFixture> notes = {
      {"Shopping", "eggs\r\nmilk", 0, {}},
      {"Ideas", "", 2, {}},
      {"River", "    " + longParagraph + "\r\n\r\nNext paragraph.\r\n", 1, {}},
      {"Code", std::string(130, '#'), 0, {}},
  };
  Input("notes.lmn", NotesFileBytes(15, notes));
  const ProgramRun run = Run({"notes.lmn", "out.txt"});
  EXPECT_EQ(run.out, Intro + Converted(4) + Closing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // Lines break after a space, which stays at the line end; without one, 130 characters split into
  // 100 and 30. River's stored final CR LF counts as one of the three that close Shopping, too.
  const std::string expected =
      "Shopping\r\n\r\neggs\r\nmilk\r\n\r\n\r\n"
      "Ideas\r\n\r\n\r\n\r\n"
      "River\r\n\r\n"
      "    The river was high this spring, higher than anyone in the \r\n"
      "village could remember, and the old footbridge by the mill finally \r\n"
      "gave way.\r\n"
      "\r\n"
      "Next paragraph.\r\n"
      "\r\n\r\n"
      "Code\r\n\r\n" +
      std::string(100, '#') + "\r\n" + std::string(30, '#') + "\r\n\r\n\r\n";
  EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
}

// An archive large enough that its notes are wrapped aside, by worker
// threads, in batches: every block comes out in note order as the model
// writes it, each dot shown, whole and cut short in its last note (whose
// dot comes before the message). The notes are of benchmark shape, with the
// longest texts, a zero in a text, extra blocks and a long title.
TEST_F(Wrap, ALargeArchiveComesOutNoteByNote) {
  BenchRandom random(77);
  std::vector<NoteFixture> notes = MixedNotes(random, 2200, LongestNoteText);
  notes.push_back({"Longest", std::string(LongestNoteText, 'w'), 3, {}});
  notes.push_back({"Zero", std::string("before") + '\0' + "after the zero", 0, {}});
  notes.push_back({std::string(120, 't'), "a long title", 0, {}});
  notes.push_back({"Empty", "", 255, {}});
  notes.push_back({"Last", Prose(random, 3000), 0, {}});
  const std::string bytes = NotesFileBytes(20, notes);
  ASSERT_GE(static_cast<std::int64_t>(bytes.size()), ReadAheadThreadMinimum);
  std::string expected;
  for (const NoteFixture& note : notes) {
    expected += ReferenceWrappedBlock(note.title, TextBeforeZero(note.text));
  }
  Input("large.lmn", bytes);
  const ProgramRun run = Run({"large.lmn", "out.txt"});
  EXPECT_EQ(run.out, Intro + Converted(notes.size()) + Closing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ReadFile(dir / "out.txt") == expected) << "the output differs";

  const std::string cut = bytes.substr(0, bytes.size() - 1000);
  Input("cut.lmn", cut);
  const ProgramRun cutRun = Run({"cut.lmn", "cut.txt"});
  EXPECT_EQ(cutRun.out, Intro + Dots(notes.size()) + "Error reading input file.\n" + Closing);
  EXPECT_EQ(cutRun.err, "lmnwrap: cut.lmn: cut short in note " + std::to_string(notes.size()) + " at byte " +
                            std::to_string(cut.size()) + "\n");
  EXPECT_EQ(cutRun.status, 2);
  const std::string last = ReferenceWrappedBlock(notes.back().title, notes.back().text);
  EXPECT_TRUE(ReadFile(dir / "cut.txt") == expected.substr(0, expected.size() - last.size())) << "the output differs";
}

// The notes aside write each batch's blocks over its notes: the notes whose
// blocks grow most over them, one kind after another and mixed, in an
// archive large enough for the batches, come out as the model writes them.
TEST_F(Wrap, NotesWhoseBlocksGrowMostComeOutExactly) {
  std::string softLines;  // lines of 60 bytes, each ended by its blank
  while (softLines.size() < LongestNoteText - 60) softLines += std::string(59, 's') + " ";
  const std::vector<NoteFixture> kinds = {
      {std::string(120, 'T'), "", 0, {}},                                     // a title's line and no text
      {"T", "", 0, {}},                                                       // nearly nothing
      {"Soft", softLines, 0, {}},                                              // the most line ends
      {"Soft short", softLines.substr(0, 61), 0, {}},                          // a line and one byte
      {"Cut", std::string(LongestNoteText, 'c'), 0, {}},                       // cut every 100 bytes
      {"Paragraphs", std::string(40, 'p') + "\r\n" + std::string(7, 'q'), 0, {}},  // breaks of their own
      {std::string(100, 't'), std::string(20, ' ') + softLines.substr(0, 3000), 0, {}},  // blanks trimmed
  };
  std::vector<NoteFixture> notes;
  std::size_t bytes = 0;
  for (std::size_t i = 0; bytes < 2 * ReadAheadThreadMinimum; ++i) {
    // Runs of one kind, then kinds taken in turn.
    const NoteFixture& kind = kinds[i < 7000 ? i / 1000 : i % kinds.size()];
    notes.push_back(kind);
    bytes += NoteHeaderSize + kind.text.size();
  }
  std::string expected;
  for (const NoteFixture& note : notes) expected += ReferenceWrappedBlock(note.title, note.text);
  Input("grow.lmn", NotesFileBytes(20, notes));
  const ProgramRun run = Run({"-q", "grow.lmn", "out.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(ReadFile(dir / "out.txt") == expected) << "the output differs";
}

// Archives large enough for the notes aside, converted by jobs (each a
// forked process that starts its own threads) and in turn by one process:
// the same transcript, and each output as the model writes it.
TEST_F(Wrap, LargeArchivesAsJobsComeOutAsInTurn) {
  std::vector<std::vector<NoteFixture>> archives;
  for (unsigned seed : {81u, 82u, 83u}) {
    BenchRandom random(seed);
    archives.push_back(MixedNotes(random, 1800, LongestNoteText));
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const std::string bytes = NotesFileBytes(20, archives[i]);
    ASSERT_GE(static_cast<std::int64_t>(bytes.size()), ReadAheadThreadMinimum);
    names.push_back(std::string(1, 'a').append(std::to_string(i)).append(".lmn"));
    Input(names.back(), bytes);
  }
  std::vector<ProgramRun> runs;
  for (const std::string jobs : {"1", "3"}) {
    std::vector<std::string> arguments = {"-y", "-j", jobs, "--output-dir=out"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    runs.push_back(Run(arguments));
    for (std::size_t i = 0; i < archives.size(); ++i) {
      std::string expected;
      for (const NoteFixture& note : archives[i]) expected += ReferenceWrappedBlock(note.title, TextBeforeZero(note.text));
      const std::string output = dir / std::string("out/a").append(std::to_string(i)).append(".txt");
      EXPECT_TRUE(ReadFile(output) == expected) << jobs << " jobs, archive " << i;
    }
    ASSERT_EQ(std::rename((dir / "out").c_str(), (dir / ("out-" + jobs)).c_str()), 0);
  }
  EXPECT_EQ(runs[1].out, runs[0].out);
  EXPECT_EQ(runs[1].err, runs[0].err);
  EXPECT_EQ(runs[0].status, 0);
  EXPECT_EQ(runs[1].status, 0);
}
