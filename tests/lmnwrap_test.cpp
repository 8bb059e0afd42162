// lmnwrap run as a process: each note re-flowed, the bytes written out in full
// here (the cases both programs share are in conversion_test.cpp).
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
