/*
 * Checks the arithmetic that places a note's parts, then the walk that relies on it. The coding
 * tests work from headers and sizes alone, while the walk tests build a file in memory, cut it
 * short and step through it until the walk ends. Expected offsets are written out as numbers, 21
 * bytes of file header, 257 per note header and 582 per extra block, so a changed size constant
 * shows up here.
 */
#include "notesfile/note_walk.h"

#include <gtest/gtest.h>

#include "testkit/notes_builder.h"

namespace {

// The length and block count are only declared, with no text or blocks behind them, so a test can
// use extreme values cheaply.
NoteHeader Header(const std::string& title, std::uint16_t length, std::uint8_t blocks) {
  const std::string bytes = NoteHeaderBytes(title, length, blocks);
  return HeaderFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()));
}

}  // namespace

TEST(NoteCoding, LayoutFollowsTheHeader) {
  const NoteLayout layout = DecodeNoteLayout(Header("T", 0xBEEF, 200), 1000);
  EXPECT_EQ(layout.offset, 1000);
  EXPECT_EQ(layout.textLength, 0xBEEF);
  EXPECT_EQ(layout.extraBlocks, 200);
  EXPECT_EQ(layout.textStart, 1000 + 257 + 200 * 582);
  EXPECT_EQ(layout.end, layout.textStart + 0xBEEF);
  // The largest values the two fields can hold: 257 + 255 * 582 + 65535 = 214202 bytes.
  const NoteLayout largest = DecodeNoteLayout(Header("T", 65535, 255), 0);
  EXPECT_EQ(largest.end, MaxNoteExtent);
}

// The fit of one note at every length the file could be cut to.
TEST(NoteCoding, FitAtEveryTruncatedLength) {
  const NoteFixture note{"Cut", "0123456789", 2, {}};
  const std::string bytes = NoteBytes(note);
  const NoteLayout layout = DecodeNoteLayout(Header("Cut", 10, 2), 0);
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    NoteFit expected = NoteFit::Whole;
    // The bounds are strict: at 257 bytes the header is whole and the blocks are missing, at 1421
    // the blocks are whole and the text is missing, and only 1431 is Whole.
    if (length < 257) {
      expected = NoteFit::CutInHeader;
    } else if (length < 257 + 2 * 582) {
      expected = NoteFit::ExtraBlocksPastEnd;
    } else if (length < bytes.size()) {
      expected = NoteFit::CutInText;
    }
    EXPECT_EQ(FitNote(0, layout, static_cast<std::int64_t>(length)), expected) << length;
  }
  EXPECT_FALSE(HeaderFits(-1, 1000));
  // 743 + 257 is exactly 1000, so the header may end where the file does.
  EXPECT_TRUE(HeaderFits(743, 1000));
  EXPECT_FALSE(HeaderFits(744, 1000));
}

// The plain walk over a file cut at every length: the notes before the cut,
// then the finding for the note the cut falls into.
TEST(NoteWalk, StopsAtTheCutWithItsFinding) {
  const std::vector<NoteFixture> notes = {{"One", "first", 0, {}}, {"Two", "second text", 1, {}}, {"Three", "", 0, {}}};
  const std::string file = NotesFileBytes(20, notes);
  const std::int64_t second = 21 + 257 + 5;
  const std::int64_t third = second + 257 + 582 + 11;
  // Starts at 21 because a shorter file is refused as NotNotesFile before any note is walked.
  for (std::size_t length = 21; length <= file.size(); ++length) {
    const std::string cut = file.substr(0, length);
    NoteWalk walk = BeginNoteWalk(MemoryByteReader(cut));
    WalkedNote note;
    std::vector<std::string> titles;
    while (NextWalkedNote(walk, note)) titles.push_back(std::string(NoteTitle(note.header)));
    const auto size = static_cast<std::int64_t>(length);
    SCOPED_TRACE(length);
    // A cut exactly between two notes leaves a valid shorter chain, so it cannot be told from a
    // complete file.
    if (size == 21 || size == second || size == third || length == file.size()) {
      EXPECT_EQ(walk.end, WalkEnd::AtEnd);
      EXPECT_EQ(titles.size(), size == 21 ? 0u : size == second ? 1u : size == third ? 2u : 3u);
      continue;
    }
    ASSERT_EQ(walk.end, WalkEnd::Damaged);
    const std::int64_t start = size < second ? 21 : size < third ? second : third;
    EXPECT_EQ(walk.finding.offset, start);
    EXPECT_EQ(walk.finding.note, start == 21 ? 1u : start == second ? 2u : 3u);
    EXPECT_EQ(titles.size(), walk.finding.note - 1);
    const std::int64_t textStart = start + 257 + (start == second ? 582 : 0);
    if (size < start + 257) {
      EXPECT_EQ(walk.finding.kind, DamageKind::CutInHeader);
    } else if (size < textStart) {
      EXPECT_EQ(walk.finding.kind, DamageKind::ExtraBlocksPastEnd);
    } else {
      // A cut right at textStart counts as CutInText with 0 bytes present; at 1125, 3 of the
      // second note's 11 are.
      EXPECT_EQ(walk.finding.kind, DamageKind::CutInText);
      EXPECT_EQ(walk.finding.textPresent, size - textStart);
      EXPECT_EQ(walk.finding.textLength, start == 21 ? 5 : 11);
    }
  }
}

// As a conversion does, an empty note whose extra blocks run past the end is
// delivered; the walk then ends with that finding.
TEST(NoteWalk, EmptyNoteWithBlocksPastTheEndIsDeliveredAndReported) {
  // The second note starts at 279 and its blocks should end at 1700, but the file stops at 1136,
  // 18 bytes into the second block.
  const std::string file = NotesFileBytes(20, {{"Kept", "x", 0, {}}, {"Blocks", "", 2, {}}}).substr(0, 21 + 258 + 257 + 600);
  NoteWalk walk = BeginNoteWalk(MemoryByteReader(file));
  WalkedNote note;
  int delivered = 0;
  while (NextWalkedNote(walk, note)) delivered += 1;
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(walk.end, WalkEnd::Damaged);
  EXPECT_EQ(walk.finding.kind, DamageKind::ExtraBlocksPastEnd);
  EXPECT_EQ(walk.finding.note, 2u);
  // Without texts the same finding comes from comparing textStart with the reader's size, and
  // delivering the note does not make the chain count as intact.
  EXPECT_FALSE(ChainReachesEnd(MemoryByteReader(file)));
}
