/*
 * Checks the listing, JSON and check lines character by character. Notes come either from a file
 * built in memory and walked, or from layouts filled by hand where extreme numbers are wanted. The
 * escaping builders are compared with literal strings; the fast plain-title writer is then
 * compared mainly with those builders, so its test relies on theirs.
 */
#include "salvage/note_listing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "salvage/byte_view.h"
#include "testkit/notes_builder.h"

namespace {

// Collects notes until the walk stops, whatever the reason. The reason is not reported, so a
// caller has to check the count to notice a walk that ended early.
std::vector<WalkedNote> Walk(const std::string& bytes) {
  NoteWalk walk = BeginNoteWalk(MemoryByteReader(bytes));
  std::vector<WalkedNote> notes;
  WalkedNote note;
  while (NextWalkedNote(walk, note)) notes.push_back(note);
  return notes;
}

}  // namespace

TEST(Listing, LinesForEachNote) {
  // Offsets add up from the 21 bytes of the file header: the second note lies at 21 + 257 + 4 =
  // 282. The third, at 1712, leaves 1712 - 282 - 257 - 9 = 1164 bytes for two extra blocks, 582
  // each. The explicit length 9 keeps the zero byte inside the second text, which is why its
  // length is 9 but its shown count 4.
  const std::string file = NotesFileBytes(20, {{"Shopping", "eggs", 0, {}},
                                               {"Tab\there", std::string("kept\0gone", 9), 2, {}},
                                               {"", "", 0, {}}});
  const std::vector<WalkedNote> notes = Walk(file);
  // An assertion, not an expectation: the indexing below needs three notes.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(ListingHeaderLine(), "note\toffset\tlength\tblocks\tshown\ttitle");
  EXPECT_EQ(ListingLine(notes[0], "Shopping"), "1\t21\t4\t0\t4\tShopping");
  EXPECT_EQ(ListingLine(notes[1], "Tab\there"), "2\t282\t9\t2\t4\tTab\\there");
  EXPECT_EQ(ListingLine(notes[2], ""), "3\t1712\t0\t0\t0\t");
  EXPECT_EQ(ListingJsonLine(notes[1], "Tab\there"),
            "{\"note\":2,\"offset\":282,\"length\":9,\"blocks\":2,\"shown\":4,\"title\":\"Tab\\there\"}");
}

TEST(Listing, Escapes) {
  struct Case {
    const char* title;
    const char* shown;
    const char* json;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"a\tb", "a\\tb", "a\\tb"},
      {"cr\rlf\n", "cr\\rlf\\n", "cr\\rlf\\n"},
      {"back\\slash", "back\\\\slash", "back\\\\slash"},
      {"\"quoted\"", "\"quoted\"", "\\\"quoted\\\""},
      {"bell\x07", "bell\\007", "bell\\u0007"},
      {"esc\x1b[2J", "esc\\033[2J", "esc\\u001b[2J"},
      {"del\x7f", "del\\177", "del\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"csi\xc2\x9b" "2J osc\xc2\x9d", "csi\\302\\2332J osc\\302\\235", "csi\\u009b2J osc\\u009d"},
      {"nbsp\xc2\xa0 end\xc2", "nbsp\xc2\xa0 end\xc2", "nbsp\xc2\xa0 end\xc2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapedTitle(c.title), c.shown) << c.title;
    EXPECT_EQ(JsonEscaped(c.title), c.json) << c.title;
  }
}

TEST(Listing, NumbersAtTheirEdges) {
  // Values on both sides of a change in digit count, where DecimalDigits corrects its guess. Both
  // 999 and 1000 have 10 bits, so the guess is 10 * 1233 / 4096 = 3; 1000 reaches Powers[3] and
  // gets a fourth digit. 4294967295 is the last value written with 32-bit divisions, and the
  // minimum has no positive counterpart in 64 signed bits, so it is negated as unsigned.
  const std::int64_t edges[] = {0,
                                9,
                                10,
                                99,
                                100,
                                999,
                                1000,
                                9999,
                                10000,
                                4294967295,
                                std::numeric_limits<std::int64_t>::max(),
                                -1,
                                std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t value : edges) {
    NoteLayout layout;
    layout.offset = value;
    layout.textLength = 65535;
    layout.extraBlocks = 255;
    const std::string offset = std::to_string(value);
    std::string line;
    AppendListingLine(line, 4294967295u, layout, "", "t");
    EXPECT_EQ(line, "4294967295\t" + offset + "\t65535\t255\t0\tt");
    line.clear();
    AppendListingJsonLine(line, 0, layout, "", "t");
    EXPECT_EQ(line, "{\"note\":0,\"offset\":" + offset +
                        ",\"length\":65535,\"blocks\":255,\"shown\":0,\"title\":\"t\"}");
  }
}

TEST(Listing, LinesAppendToWhatTheBufferHolds) {
  NoteLayout layout = DecodeNoteLayout(NoteHeader{}, 21);
  std::string line = "kept\t";
  // Length 0 comes from the layout while shown 2 is counted in the text itself, up to its zero
  // byte.
  AppendListingLine(line, 1, layout, std::string_view("ab\0c", 4), "\tfirst");
  EXPECT_EQ(line, "kept\t1\t21\t0\t0\t2\t\\tfirst");
  // The quotation marks already in the buffer stay as they are; just the title is escaped.
  line = "{\"archive\":\"a\"";
  AppendListingJsonLine(line, 1, layout, "", "\"first");
  EXPECT_EQ(line, "{\"archive\":\"a\"{\"note\":1,\"offset\":21,\"length\":0,\"blocks\":0,\"shown\":0,"
                  "\"title\":\"\\\"first\"}");
}

TEST(Listing, DamageAsJson) {
  DamageFinding cut;
  cut.kind = DamageKind::CutInText;
  cut.note = 9;
  cut.offset = 3421;
  cut.end = 3502;
  cut.textPresent = 60;
  cut.textLength = 170;
  EXPECT_EQ(DamageJsonLine(cut),
            "{\"damage\":\"note 9 at offset 3421: cut short inside its text: 60 of 170 bytes present\","
            "\"note\":9,\"offset\":3421,\"end\":3502}");
  // The note number keeps its default, which has to be 0 to come out as null. The sentence names
  // the last byte, 2503, while "end" stays one past it.
  DamageFinding skipped;
  skipped.kind = DamageKind::SkippedBytes;
  skipped.offset = 1591;
  skipped.end = 2504;
  EXPECT_EQ(DamageJsonLine(skipped),
            "{\"damage\":\"bytes 1591 to 2503 could not be read as notes\",\"note\":null,\"offset\":1591,"
            "\"end\":2504}");
}

TEST(Listing, CheckVerdict) {
  EXPECT_EQ(IntactCheckLine("notes.lmn", 1234), "notes.lmn: 1234 notes, intact");
  EXPECT_EQ(IntactCheckLine("one.lmn", 1), "one.lmn: 1 note, intact");
  EXPECT_EQ(IntactCheckLine("empty.lmn", 0), "empty.lmn: 0 notes, intact");
}

// The line built on the stack is the line the escaping builders make, for
// every title it takes; a title either form would change, or too long for
// its room, it leaves to them.
TEST(Listing, PlainLinesMatchTheEscapingBuilders) {
  NoteLayout layout;
  layout.offset = std::numeric_limits<std::int64_t>::max();
  layout.textLength = 65535;
  layout.extraBlocks = 255;
  const std::string text = std::string(7, 'x') + '\0' + "after";
  const std::string longest(NoteHeaderSize, '~');
  struct Case {
    std::string title;
    bool plain;
  };
  // Space and tilde are the first and last bytes a plain title may hold, and 257 bytes its
  // greatest length.
  const Case cases[] = {
      {"", true},          {"N1", true},          {"Shopping list", true}, {" ~!#$%&'()*+,-./:;<=>?@[]^_`{|}", true},
      {longest, true},     {longest + "~", false}, {"a\tb", false},        {"back\\slash", false},
      {"\"quoted\"", false}, {"del\x7f", false},   {"caf\xc3\xa9", false}, {"c1 \xc2\x85", false},
      {std::string("zero\0", 5), false},
  };
  for (const bool json : {false, true}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(testing::Message() << (json ? "json " : "tab ") << test.title);
      char bytes[ListingLineRoom];
      const char* end = WritePlainListingLine(bytes, json, 4294967295u, layout, text, test.title);
      std::string expected;
      if (json) {
        AppendListingJsonLine(expected, 4294967295u, layout, text, test.title);
      } else {
        AppendListingLine(expected, 4294967295u, layout, text, test.title);
      }
      // The plain writer ends its line itself; the appending builders do not.
      expected += '\n';
      if (!test.plain) {
        EXPECT_EQ(end, nullptr);
        continue;
      }
      ASSERT_NE(end, nullptr);
      EXPECT_EQ(std::string(static_cast<const char*>(bytes), end), expected);
    }
  }
  // Small numbers, one digit and zero among them.
  layout = {};
  // The reset above also clears the 255 blocks. Here 21 goes through WriteDigits, the other
  // numbers through the one-digit branch of WriteDecimal.
  layout.offset = 21;
  layout.textLength = 9;
  char bytes[ListingLineRoom];
  const char* end = WritePlainListingLine(bytes, false, 1, layout, "", "t");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(bytes), end), "1\t21\t9\t0\t0\tt\n");
}
