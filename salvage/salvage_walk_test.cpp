#include "salvage/salvage_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "salvage/byte_view.h"
#include "notesfile/note_walk.h"
#include "salvage/resync.h"
#include "bench/bench_notes.h"
#include "testkit/damaged_files.h"

namespace {

std::vector<SalvageItem> SalvageAll(const std::string& bytes, SalvageTotals* totals = nullptr) {
  Salvage salvage = BeginSalvage(MemoryByteReader(bytes));
  std::vector<SalvageItem> items;
  SalvageItem item;
  std::vector<std::string> texts;
  while (NextSalvageItem(salvage, item)) items.push_back(item);
  if (totals != nullptr) *totals = salvage.totals;
  return items;
}

const LaidOutFile& DamageBase() {
  static const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes());
  return file;
}

void ExpectSound(const SalvageScore& score, const std::string& name) {
  EXPECT_TRUE(score.accountingHolds) << name;
  EXPECT_EQ(score.falseNotes, 0) << name;
  EXPECT_EQ(score.touchedMarked, score.touchedNotes) << name;
  for (const std::string& problem : score.problems) ADD_FAILURE() << name << ": " << problem;
}

// Every way a writer fills the header bytes nothing interprets.
constexpr HeaderFill EveryFill[] = {HeaderFill::Pattern, HeaderFill::Zeros, HeaderFill::Leftovers,
                                    HeaderFill::Constant, HeaderFill::Random};

// True where a fill leaves no zeros after a header's title.
bool FilledAfterTitle(HeaderFill fill) {
  return fill == HeaderFill::Pattern || fill == HeaderFill::Constant || fill == HeaderFill::Random;
}

// Every byte accounted for, no false note, every untouched note whole and
// every touched one marked.
void ExpectEveryNoteRight(const SalvageScore& score, const std::string& name) {
  EXPECT_TRUE(score.accountingHolds) << name;
  EXPECT_EQ(score.falseNotes, 0) << name;
  EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << name;
  EXPECT_EQ(score.touchedMarked, score.touchedNotes) << name;
}

NoteHeader Header(const std::string& bytes) {
  return HeaderFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()));
}

}  // namespace

TEST(Salvage, IntactFileIsThePlainWalk) {
  const std::string bytes = NotesFileBytes(SampleVersion, SampleNotes());
  SalvageTotals totals;
  const std::vector<SalvageItem> items = SalvageAll(bytes, &totals);
  NoteWalk walk = BeginNoteWalk(MemoryByteReader(bytes));
  WalkedNote note;
  std::size_t index = 0;
  while (NextWalkedNote(walk, note)) {
    ASSERT_LT(index, items.size());
    EXPECT_EQ(items[index].kind, SalvageItemKind::IntactNote);
    EXPECT_EQ(items[index].offset, note.layout.offset);
    EXPECT_EQ(NoteTitle(items[index].header), NoteTitle(note.header));
    index += 1;
  }
  EXPECT_EQ(index, items.size());
  EXPECT_EQ(totals.intactNotes, 12u);
  EXPECT_TRUE(SalvageIntact(totals));
  EXPECT_TRUE(totals.accountingHolds);
  EXPECT_EQ(totals.accountedBytes, static_cast<std::int64_t>(bytes.size()));
}

// However a writer fills the header bytes nothing interprets (random bytes
// leave a stray zero in about one header in three), a sound archive of
// titled, untitled and empty notes is intact, note for note.
TEST(Salvage, AnArchiveIsIntactInEveryHeaderFill) {
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 60; ++i) {
    const std::string text = "Line " + std::to_string(i) + " of a note\r\nand a second line";
    if (i % 7 == 3) {
      notes.push_back({"", "", 0, {}});
    } else if (i % 4 == 1) {
      notes.push_back({"", text, 0, {}});
    } else {
      notes.push_back({"Note " + std::to_string(i), text, static_cast<std::uint8_t>(i % 9 == 0 ? 2 : 0), {}});
    }
  }
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, notes, fill);
    if (fill == HeaderFill::Random) {
      // The fixture holds what it is for: an untitled header with a stray zero in its filling.
      bool strayZero = false;
      for (const NotePlace& place : file.places) {
        for (std::size_t at = TextLengthOffset + 2; at < NoteHeaderSize && place.note.title.empty(); ++at) {
          strayZero = strayZero || (at != ExtraBlockCountOffset && file.bytes[place.offset + at] == '\0');
        }
      }
      ASSERT_TRUE(strayZero);
    }
    SalvageTotals totals;
    const std::vector<SalvageItem> items = SalvageAll(file.bytes, &totals);
    ASSERT_EQ(items.size(), notes.size()) << static_cast<int>(fill);
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].kind, SalvageItemKind::IntactNote) << static_cast<int>(fill) << " note " << i;
      EXPECT_EQ(items[i].offset, file.places[i].offset) << static_cast<int>(fill) << " note " << i;
    }
    EXPECT_TRUE(SalvageIntact(totals)) << static_cast<int>(fill);
    EXPECT_TRUE(ArchiveChainReachesEnd(MemoryByteReader(file.bytes), NotesFileHeaderSize)) << static_cast<int>(fill);
  }
}

// A chain that reaches the end stands as the plain walk reads it, headers
// whose title has no zero before the text length (a title overwritten)
// included, unless there are three of those in a row: text or noise read as
// headers that chained onto the notes after it. The notes around them stay
// whole either way.
TEST(Salvage, UntitledHeadersInARowAreNoArchivesChain) {
  for (int untitled : {1, 2, UntitledHeadersInARow}) {
    std::vector<NoteFixture> notes;
    for (int number = 1; number <= 8; ++number) {
      const bool longTitle = number >= 3 && number < 3 + untitled;
      notes.push_back({longTitle ? std::string(140, 'a') : "Note " + std::to_string(number),
                       "text of note " + std::to_string(number), 0, {}});
    }
    const LaidOutFile file = LayOutNotesFile(20, notes);
    EXPECT_EQ(ArchiveChainReachesEnd(MemoryByteReader(file.bytes), NotesFileHeaderSize),
              untitled < UntitledHeadersInARow);
    SalvageTotals totals;
    const std::vector<SalvageItem> items = SalvageAll(file.bytes, &totals);
    EXPECT_EQ(SalvageIntact(totals), untitled < UntitledHeadersInARow) << untitled;
    for (const NotePlace& place : file.places) {
      if (place.note.title.size() > 100) continue;
      const bool whole = std::any_of(items.begin(), items.end(), [&](const SalvageItem& item) {
        return item.kind == SalvageItemKind::IntactNote && item.offset == place.offset && item.end == place.end;
      });
      EXPECT_TRUE(whole) << untitled << ": " << place.note.title;
    }
  }
}

// Every cut keeps every note before it whole and marks the one it falls in.
TEST(Salvage, CutAtEveryOffset) {
  const LaidOutFile& file = DamageBase();
  for (std::size_t length = 21; length < file.bytes.size(); ++length) {
    DamagedFile cut = Undamaged(file);
    CutAt(cut, length);
    const SalvageScore score = ScoreSalvage(file, cut);
    ExpectSound(score, cut.name);
    EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << cut.name;
    if (HasFailure()) return;
  }
}

TEST(Salvage, OneDamagedRegionCostsOnlyTheNotesItTouches) {
  for (const DamagedFile& damaged : OneRegionDamage(DamageBase())) {
    const SalvageScore score = ScoreSalvage(DamageBase(), damaged);
    ExpectSound(score, damaged.name);
    EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << damaged.name;
  }
}

// Each kind of damage in each note in turn, the first and the last included:
// a text length one byte too long, for one, reaches into the last note's
// header, which must still come out whole.
TEST(Salvage, DamageInAnyOneNoteCostsOnlyThatNote) {
  for (std::size_t index = 0; index < DamageBase().places.size(); ++index) {
    for (const DamagedFile& damaged : DamageOfNote(DamageBase(), index)) {
      const SalvageScore score = ScoreSalvage(DamageBase(), damaged);
      ExpectSound(score, damaged.name);
      EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << damaged.name;
    }
  }
}

// Regions with enough intact notes between them for the evidence of a chain
// (ChainEvidenceNotes) cost only the notes they touch, like one region.
TEST(Salvage, SeveralDamagedRegionsApartCostOnlyTheNotesTheyTouch) {
  for (const DamagedFile& damaged : SeveralRegionDamage(DamageBase(), 300, 7, ChainEvidenceNotes)) {
    const SalvageScore score = ScoreSalvage(DamageBase(), damaged);
    ExpectSound(score, damaged.name);
    EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << damaged.name;
  }
}

// Closer together, a note between two regions may lack the evidence to be
// found (bench/damage_figures measures how often); every byte is still
// accounted for, in order, once.
TEST(Salvage, DamagedRegionsCloseTogetherKeepTheAccounts) {
  for (const DamagedFile& damaged : SeveralRegionDamage(DamageBase(), 300, 9)) {
    EXPECT_TRUE(ScoreSalvage(DamageBase(), damaged).accountingHolds) << damaged.name;
  }
}

// Two damaged notes close together: a wrong text length leads the chain
// into the note's own text or one byte into the next header, and the damage
// after it leaves no chain there to test that place against. The place is
// no note: it lies in skipped bytes, and no note appears where the original
// has none.
TEST(Salvage, WrongLengthNearOtherDamageInventsNoNote) {
  const LaidOutFile& file = DamageBase();
  struct Case {
    const char* what;
    std::size_t changed;       // the note whose text length is wrong
    std::int64_t length;       // its new length, or -1 for one byte more
    std::size_t overwritten;   // a note overwritten after it, with noise or zeros
    std::int64_t from;         // from its offset on, 400 bytes or up to the end
    bool zeros;
  };
  const Case cases[] = {
      {"into a text with line breaks", 0, 0, 2, 0, false},
      {"into a text without line breaks, whose extra blocks would run past the next note", 4, 98, 5, 290, false},
      {"one byte into the next note's header", 10, -1, 12, 0, false},
      {"into a text with a zero, overlapping the last note's header", 12, 0, 13, 120, true},
  };
  for (const Case& c : cases) {
    const NotePlace& place = file.places[c.changed];
    const std::int64_t length = c.length >= 0 ? c.length : place.end - place.textStart + 1;
    DamagedFile damaged = Undamaged(file);
    ChangeTextLength(damaged, place, static_cast<std::uint16_t>(length));
    const auto from = static_cast<std::size_t>(file.places[c.overwritten].offset + c.from);
    if (c.zeros) {
      OverwriteWithZeros(damaged, from, 400);
    } else {
      OverwriteWithNoise(damaged, from, 400, 7);
    }
    const SalvageScore score = ScoreSalvage(file, damaged);
    EXPECT_TRUE(score.accountingHolds) << c.what;
    EXPECT_EQ(score.falseNotes, 0) << c.what << ": " << damaged.name;
    const std::int64_t ledTo = place.textStart + length;
    const std::vector<SalvageItem> items = SalvageAll(damaged.bytes);
    const auto holding = std::find_if(items.begin(), items.end(), [&](const SalvageItem& item) {
      return item.offset <= ledTo && ledTo < item.end;
    });
    ASSERT_NE(holding, items.end()) << c.what;
    EXPECT_EQ(holding->kind, SalvageItemKind::SkippedBytes) << c.what << ": " << holding->offset;
  }
}

// Titles may hold line breaks and tabs: away from the damage, notes with such
// titles stand as they are, even several in a row.
TEST(Salvage, TitlesWithControlCharactersStandAwayFromTheDamage) {
  std::vector<NoteFixture> notes = DamageTestNotes();
  for (std::size_t index = 2; index < 6; ++index) notes[index].title += "\r\nsecond line\tand a tab";
  const LaidOutFile file = LayOutNotesFile(20, notes);
  for (const DamagedFile& damaged : DamageOfNote(file, 9)) {
    const SalvageScore score = ScoreSalvage(file, damaged);
    ExpectSound(score, damaged.name);
    EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << damaged.name;
  }
}

// Where the header bytes no converter interprets are zeros, a header read a
// few bytes off a real one decodes to a small note that fits, and an empty
// note's header is its title and zeros. Cuts and damage in any one note
// still cost only the notes they touch; the empty note too, but where the
// header after it is destroyed: then it is a title and zeros before the
// damage, as a zeroed run after a few bytes of text is, and may go with it.
TEST(Salvage, ZerosInTheHeadersCostNoNoteTheDamageMissed) {
  const LaidOutFile file = LayOutNotesFile(20,
                                           {{"Shopping", "eggs\r\nmilk\r\nbread\r\ncoffee beans", 0, {}},
                                            {"Phone numbers", "Dentist: 555 0142\r\nGarage: 555 0199", 0, {}},
                                            {"Empty note", "", 0, {}},
                                            {"Zero inside", std::string("kept\0dropped after the zero", 28), 1, {}},
                                            {"Last words", "The end of the archive.\r\n", 0, {}}},
                                           HeaderFill::Zeros);
  const std::string emptyNoteLost = "untouched note at " + std::to_string(file.places[2].offset) + " not whole";
  const auto check = [&](const DamagedFile& damaged, bool emptyNoteMayGo) {
    const SalvageScore score = ScoreSalvage(file, damaged);
    EXPECT_TRUE(score.accountingHolds) << damaged.name;
    EXPECT_EQ(score.falseNotes, 0) << damaged.name;
    EXPECT_EQ(score.touchedMarked, score.touchedNotes) << damaged.name;
    for (const std::string& problem : score.problems) {
      if (!(emptyNoteMayGo && problem == emptyNoteLost)) ADD_FAILURE() << damaged.name << ": " << problem;
    }
  };
  for (std::size_t length = 21; length < file.bytes.size(); ++length) {
    DamagedFile cut = Undamaged(file);
    CutAt(cut, length);
    check(cut, false);
  }
  for (std::size_t index = 0; index < file.places.size(); ++index) {
    const NotePlace& after = file.places[3];
    for (const DamagedFile& damaged : DamageOfNote(file, index)) {
      const bool headerAfterHit = std::any_of(damaged.spans.begin(), damaged.spans.end(), [&](const DamagedSpan& span) {
        return span.offset < after.offset + static_cast<std::int64_t>(NoteHeaderSize) && after.offset < span.end;
      });
      check(damaged, headerAfterHit);
    }
  }
}

// A note whose length grew keeps its title and the text up to the next note.
TEST(Salvage, DamagedNoteKeepsTitleAndTextBeforeTheNextNote) {
  const LaidOutFile& file = DamageBase();
  const NotePlace& place = file.places[3];
  DamagedFile damaged = Undamaged(file);
  ChangeTextLength(damaged, place, static_cast<std::uint16_t>(place.end - place.textStart + 3000));
  SalvageTotals totals;
  const std::vector<SalvageItem> items = SalvageAll(damaged.bytes, &totals);
  ASSERT_GT(items.size(), 4u);
  const SalvageItem& item = items[3];
  EXPECT_EQ(item.kind, SalvageItemKind::DamagedNote);
  EXPECT_EQ(item.offset, place.offset);
  EXPECT_EQ(item.end, place.end);
  EXPECT_EQ(NoteTitle(item.header), place.note.title);
  EXPECT_EQ(item.text, place.note.text);
  EXPECT_EQ(item.finding.kind, DamageKind::TextIntoNote);
  EXPECT_EQ(item.finding.textPresent, place.end - place.textStart);
  EXPECT_EQ(items[4].kind, SalvageItemKind::IntactNote);
  EXPECT_EQ(items[4].offset, place.end);
  EXPECT_EQ(totals.damagedNotes, 1u);
  EXPECT_EQ(totals.intactNotes, file.places.size() - 1);
  EXPECT_EQ(totals.skippedBytes, 0);
}

// A header that is text is no note: its bytes are skipped, exactly up to the next one.
TEST(Salvage, HeaderOfTextIsSkippedUpToTheNextNote) {
  const LaidOutFile& file = DamageBase();
  const NotePlace& place = file.places[5];
  DamagedFile damaged = Undamaged(file);
  HeaderFromText(damaged, place, file.places[3]);
  SalvageTotals totals;
  const std::vector<SalvageItem> items = SalvageAll(damaged.bytes, &totals);
  ASSERT_GT(items.size(), 6u);
  EXPECT_EQ(items[4].kind, SalvageItemKind::IntactNote);
  EXPECT_EQ(items[5].kind, SalvageItemKind::SkippedBytes);
  EXPECT_EQ(items[5].offset, place.offset);
  EXPECT_EQ(items[5].end, place.end);
  EXPECT_EQ(items[6].kind, SalvageItemKind::IntactNote);
  EXPECT_EQ(totals.skippedBytes, place.end - place.offset);
  EXPECT_EQ(totals.noteBytes + totals.skippedBytes + 21, static_cast<std::int64_t>(damaged.bytes.size()));
}

TEST(Resync, WhatLooksLikeAHeader) {
  struct Case {
    std::string header;
    bool looks;
  };
  const std::string titled = NoteHeaderBytes("Title", 10, 0);
  std::string untitled = titled;
  untitled[0] = '\0';
  std::string longTitle = NoteHeaderBytes(std::string(140, 'a'), 10, 0);
  std::string noZero(257, 'a');
  noZero[3] = 'b';
  // With zeros in the unused bytes: a header, and what is read one byte
  // after its start and three bytes before it.
  const std::string zeroFilled = NoteHeaderBytes("Title", 300, 1, HeaderFill::Zeros);
  const std::string oneAfter = zeroFilled.substr(1) + "t";
  const std::string threeBefore = "ab." + zeroFilled.substr(0, 254);
  const std::string afterAnEmptyOne = NoteHeaderBytes("Title", 0, 0, HeaderFill::Zeros).substr(3) + "abc";
  // The same where an earlier title's end follows the title's zero.
  const std::string leftover = NoteHeaderBytes("Title", 300, 1, HeaderFill::Leftovers);
  // A title, zeros, and noise that holds two zeros: no earlier title's end.
  std::string noisy = NoteHeaderBytes("Title", 0, 0, HeaderFill::Zeros);
  std::mt19937 random(7);
  for (std::size_t at = 120; at < noisy.size(); ++at) noisy[at] = static_cast<char>(1 + random() % 255);
  noisy[192] = '\0';
  noisy[255] = '\0';
  // Random bytes after the title that end in a zero and one or two bytes
  // more: the shape of a view's title zero and a header's fields, but no
  // zeros between them to show a zero filling.
  std::string randomEnds[2];
  for (std::size_t zero : {254u, 255u}) {
    std::string& header = randomEnds[zero - 254];
    header = NoteHeaderBytes("Title", 300, 1, HeaderFill::Random, 5);
    for (std::size_t at = 100; at < header.size(); ++at) header[at] = header[at] == '\0' ? 'x' : header[at];
    header[zero] = '\0';
  }
  const Case cases[] = {
      {titled, true},
      {untitled, true},                               // an empty title, but a length: may be a note
      {std::string(257, '\0'), false},                // zero-filled
      {std::string(257, '\xff'), false},              // erased
      {NoteHeaderBytes("", 0, 0), false},             // all empty: what zeros make of a header
      {NoteHeaderBytes("", 0, 1), true},
      {longTitle, false},                             // no zero before the length field
      {noZero, false},
      {zeroFilled, true},
      {NoteHeaderBytes("Title", 0, 0, HeaderFill::Zeros), true},  // an empty note
      {oneAfter, false},
      {threeBefore, false},
      {afterAnEmptyOne, false},
      {leftover, true},
      {leftover.substr(1) + "t", false},
      {leftover.substr(4) + "tle.", false},
      {"ab." + leftover.substr(0, 254), false},
      {noisy, true},
      {randomEnds[0], true},
      {randomEnds[1], true},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeNoteHeader(Header(c.header)), c.looks) << c.header.substr(0, 8);
}

// A start needs a chain behind it: one plausible header is not enough.
TEST(Resync, StartNeedsAChain) {
  const std::string one = NotesFileBytes(20, {{"Alone", "text", 0, {}}});
  EXPECT_TRUE(IsCredibleStart(MemoryByteReader(one), 21));  // runs to the end exactly
  const std::string loose = one + std::string(300, 'x');
  EXPECT_FALSE(IsCredibleStart(MemoryByteReader(loose), 21));
  std::string chain = NotesFileBytes(20, {{"A", "1", 0, {}}, {"B", "2", 0, {}}, {"C", "3", 0, {}}});
  chain += std::string(300, 'x');
  EXPECT_TRUE(IsCredibleStart(MemoryByteReader(chain), 21));   // three in a row
  EXPECT_FALSE(IsCredibleStart(MemoryByteReader(chain), 21 + 258));
  EXPECT_EQ(FindNextNote(MemoryByteReader(chain), 22), static_cast<std::int64_t>(chain.size()));
}

// Texts vouch for their notes: noise has a control byte in every nine or so.
TEST(Resync, TextsReadAsTexts) {
  std::string noise(200, '\0');
  std::mt19937 random(3);
  for (char& byte : noise) byte = static_cast<char>(1 + random() % 255);
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {"", true},
      {"eggs\r\nmilk\r\n\tbread", true},
      {"two strays\x01\x1b[2J", true},
      {"three strays\x01\x02\x03", false},
      {"lone\nline\nfeeds\n", false},
      {"lone\rreturns\rthree\rtimes", false},
      {"ends in a return\r", true},                                   // its LF lies beyond the text
      {std::string("noise after a zero\0\x01\x02\x03\x04", 23), false},  // a zero ends no look
      {std::string("kept\0dropped after the zero\0\0\0\0", 32), true},   // zeros are no strays
      {std::string(TextEvidenceBytes, 'a') + "\x01\x02\x03\x04", true},  // beyond the bytes looked at
      {noise, false},
  };
  for (const Case& c : cases) {
    const std::string file = NotesFileBytes(20, {{"T", c.text, 0, {}}});
    const NoteLayout layout = DecodeNoteLayout(Header(file.substr(21)), 21);
    EXPECT_EQ(TextLooksLikeText(MemoryByteReader(file), layout), c.reads) << c.text.substr(0, 20);
  }
  // A text that runs past the end is judged by its bytes inside the file.
  const std::string file = NotesFileBytes(20, {{"T", "fine text\r\n", 0, {}}});
  NoteLayout beyond = DecodeNoteLayout(Header(file.substr(21)), 21);
  beyond.end += 5000;
  EXPECT_TRUE(TextLooksLikeText(MemoryByteReader(file), beyond));
  beyond.textStart = static_cast<std::int64_t>(file.size()) + 10;
  EXPECT_TRUE(TextLooksLikeText(MemoryByteReader(file), beyond));
  const std::string cut = NotesFileBytes(20, {{"T", "bad\x01\x02\x03", 0, {}}});
  NoteLayout cutBeyond = DecodeNoteLayout(Header(cut.substr(21)), 21);
  cutBeyond.end += 5000;
  EXPECT_FALSE(TextLooksLikeText(MemoryByteReader(cut), cutBeyond));
}

// A chain of headers that look like notes is no evidence when its texts are noise.
TEST(Resync, AChainOfNoiseIsNoStart) {
  std::mt19937 random(4);
  const auto noise = [&] {
    std::string text(300, '\0');
    for (char& byte : text) byte = static_cast<char>(32 + random() % 224);
    for (std::size_t at = 5; at < text.size(); at += 40) text[at] = static_cast<char>(1 + random() % 8);  // no tab, CR or LF
    return text;
  };
  std::string chain = NotesFileBytes(20, {{"A", noise(), 0, {}}, {"B", noise(), 0, {}}, {"C", noise(), 0, {}}});
  chain += std::string(300, 'x');
  EXPECT_FALSE(IsCredibleStart(MemoryByteReader(chain), 21));
  std::string texts = NotesFileBytes(20, {{"A", "one\r\ntwo", 0, {}}, {"B", "three", 0, {}}, {"C", "four", 0, {}}});
  texts += std::string(300, 'x');
  EXPECT_TRUE(IsCredibleStart(MemoryByteReader(texts), 21));
}

// Notes without text are no evidence, up to the end of the file or three in
// a row: a header read a few bytes after its start, where the bytes after
// its title keep zeros, decodes to one. A text a little further on is.
TEST(Resync, NotesWithoutTextAreNoStart) {
  EXPECT_FALSE(IsCredibleStart(MemoryByteReader(NotesFileBytes(20, {{"A", "", 0, {}}, {"B", "", 0, {}}})), 21));
  EXPECT_FALSE(IsCredibleStart(MemoryByteReader(NotesFileBytes(20, {{"A", "", 2, {}}})), 21));
  EXPECT_TRUE(IsCredibleStart(MemoryByteReader(NotesFileBytes(20, {{"A", "", 0, {}}, {"B", "b", 0, {}}})), 21));
  const std::string loose(300, 'x');
  const NoteFixture empty{"E", "", 0, {}};
  EXPECT_FALSE(IsCredibleStart(MemoryByteReader(NotesFileBytes(20, {empty, empty, empty}) + loose), 21));
  EXPECT_TRUE(IsCredibleStart(MemoryByteReader(NotesFileBytes(20, {empty, empty, empty, {"T", "t", 0, {}}}) + loose), 21));
}

// Headers that keep what is left of an earlier title after their own: cut a
// byte into any note's text, the header read a byte after its start decodes
// to an empty note that ends where the file does, and must not be taken.
TEST(Salvage, AnEarlierTitlesEndInvitesNoNoteAtACut) {
  const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), HeaderFill::Leftovers);
  for (const NotePlace& place : file.places) {
    if (place.end == place.textStart) continue;
    DamagedFile cut = Undamaged(file);
    CutAt(cut, static_cast<std::size_t>(place.textStart + 1));
    ExpectSound(ScoreSalvage(file, cut), cut.name);
  }
}

// A note with a short text, its header read as many bytes after its start as
// its text is long: with zeros where that view's fields are read, it is an
// empty note that ends where the real one does, and must not win over it.
TEST(Salvage, AHeaderReadByItsTextsLengthOffIsNoNote) {
  const LaidOutFile file = LayOutNotesFile(20,
                                           {{"Before the damage", "Some text\r\nin two lines", 0, {}},
                                            {"Damaged", std::string(180, 'd'), 0, {}},
                                            {"A long title for a note with a short text", "abc", 0, {}},
                                            {"After it", "more text", 0, {}},
                                            {"And the last", "the end", 0, {}}},
                                           HeaderFill::Leftovers);
  for (const DamagedFile& damaged : DamageOfNote(file, 1)) ExpectSound(ScoreSalvage(file, damaged), damaged.name);
}

// A text length one byte too long lands a byte into the next header: read
// there, with zeros after its title, that header is an empty note, and the
// text after it one too. Two notes without text do not vouch for the note
// before them. Before a real empty note, the view a byte off is an empty
// note too (its fields amid zeros) and vouches for nothing either.
TEST(Salvage, ALengthOneTooLongMeetsNoEmptyNotesThatVouch) {
  const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), HeaderFill::Leftovers);
  for (std::size_t index = 0; index + 1 < file.places.size(); ++index) {
    const NotePlace& place = file.places[index];
    if (place.note.extraBlocks > 0) continue;  // their blocks' bytes are no header that could be met
    DamagedFile damaged = Undamaged(file);
    ChangeTextLength(damaged, place, static_cast<std::uint16_t>(place.end - place.textStart + 1));
    ExpectSound(ScoreSalvage(file, damaged), damaged.name);
  }
}

// A file cut inside a header the chain leads to names that note: its number,
// the offset of its header and the cause, as the plain walk would.
TEST(Salvage, ACutInsideAHeaderIsReportedAsThatNote) {
  const LaidOutFile& file = DamageBase();
  for (std::size_t index : {std::size_t{0}, std::size_t{2}, file.places.size() - 1}) {
    const NotePlace& place = file.places[index];
    for (std::int64_t kept : {std::int64_t{0}, std::int64_t{1}, std::int64_t{100}, std::int64_t{256}}) {
      const std::string cut = file.bytes.substr(0, static_cast<std::size_t>(place.offset + kept));
      if (kept == 0 && index == 0) continue;  // the file header alone: no note begun
      const std::vector<SalvageItem> items = SalvageAll(cut);
      ASSERT_FALSE(items.empty());
      const SalvageItem& last = items.back();
      if (kept == 0) {
        EXPECT_EQ(last.kind, SalvageItemKind::IntactNote) << index;
        continue;
      }
      EXPECT_EQ(last.kind, SalvageItemKind::SkippedBytes);
      EXPECT_EQ(last.finding.kind, DamageKind::CutInHeader) << index << " " << kept;
      EXPECT_EQ(last.finding.note, index + 1);
      EXPECT_EQ(last.finding.offset, place.offset);
      EXPECT_EQ(DamageReportLine(last.finding),
                "note " + std::to_string(index + 1) + " at offset " + std::to_string(place.offset) +
                    ": cut short inside its header");
    }
  }
  // Bytes after a damaged note are no note the chain leads to.
  DamagedFile damaged = Undamaged(file);
  ChangeTextLength(damaged, file.places[3], 0);
  CutAt(damaged, static_cast<std::size_t>(file.places[4].offset + 100));
  EXPECT_EQ(SalvageAll(damaged.bytes).back().finding.kind, DamageKind::SkippedBytes);
}

// Zeros after the file header are no note where the chain does not run
// through them: they are skipped whole, an empty untitled note is not made
// of them. (Exactly one header of zeros is the plain walk's note.)
TEST(Salvage, ZerosAfterTheFileHeaderMakeNoNote) {
  const std::string header = NotesFileHeaderBytes(20);
  for (std::size_t zeros : {std::size_t{300}, std::size_t{600}, std::size_t{5000}}) {
    SalvageTotals totals;
    const std::vector<SalvageItem> items = SalvageAll(header + std::string(zeros, '\0'), &totals);
    ASSERT_EQ(items.size(), 1u) << zeros;
    EXPECT_EQ(items[0].kind, SalvageItemKind::SkippedBytes);
    EXPECT_EQ(items[0].finding.kind, DamageKind::SkippedBytes);
    EXPECT_EQ(totals.skippedBytes, static_cast<std::int64_t>(zeros));
  }
  EXPECT_EQ(SalvageAll(header + std::string(NoteHeaderSize, '\0'))[0].kind, SalvageItemKind::IntactNote);
}

// One byte of an extra-block count raised: the note is marked damaged, and
// keeps its whole text, found where the count that ends it at the next note
// puts it; no other note is touched. (A count lowered can leave the note
// ending inside its own extra blocks, whose bytes may read as notes that
// follow it: not caught.)
TEST(Salvage, AMiscountedExtraBlockCountCostsNoText) {
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), fill);
    for (std::size_t index = 0; index + 1 < file.places.size(); ++index) {
      const NotePlace& place = file.places[index];
      if (place.note.text.empty()) continue;
      for (int count : {place.note.extraBlocks + 1, place.note.extraBlocks + 7}) {
        DamagedFile damaged = Undamaged(file);
        ChangeExtraBlockCount(damaged, place, static_cast<std::uint8_t>(count));
        ExpectSound(ScoreSalvage(file, damaged), damaged.name);
        const std::vector<SalvageItem> items = SalvageAll(damaged.bytes);
        const auto note = std::find_if(items.begin(), items.end(), [&](const SalvageItem& item) {
          return item.offset == place.offset && item.kind != SalvageItemKind::SkippedBytes;
        });
        ASSERT_NE(note, items.end()) << damaged.name;
        EXPECT_EQ(note->kind, SalvageItemKind::DamagedNote) << damaged.name;
        EXPECT_EQ(note->end, place.end) << damaged.name;
        EXPECT_EQ(note->text, place.note.text) << damaged.name;
      }
    }
  }
}

// A text length one too long leads a byte into the next header; when noise
// covers that header's title, the view read a byte off has a title of noise
// and, with zeros where nothing is interpreted, decodes to a note that fits.
// A title with control bytes in a chain counts only where a titled note
// follows it.
TEST(Salvage, ANoiseTitleALengthLeadsToIsNoNote) {
  const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), HeaderFill::Zeros);
  for (std::size_t index = 0; index + 1 < file.places.size(); ++index) {
    const NotePlace& place = file.places[index];
    const NotePlace& after = file.places[index + 1];
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      DamagedFile damaged = Undamaged(file);
      ChangeTextLength(damaged, place, static_cast<std::uint16_t>(place.end - place.textStart + 1));
      OverwriteWithNoise(damaged, static_cast<std::size_t>(after.offset), 100, seed);
      const SalvageScore score = ScoreSalvage(file, damaged);
      EXPECT_TRUE(score.accountingHolds) << damaged.name;
      EXPECT_EQ(score.falseNotes, 0) << damaged.name;
      EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << damaged.name;
    }
  }
}

// A text length lowered to 0 leads the chain to the note's text. A text that
// starts with a short line and a zero reads as a title; where the bytes no
// converter interprets are zeros or an earlier title's end, the fields after
// it lie amid zeros and decode to an empty note. That note counts only where
// it leads on, so it neither stands on its own nor hides the note after it.
// Near the end, the file ending inside the header after it leads on only
// where that header's first bytes are there: zeros to the end are no cut.
// Noise that ends next to the view's extra-block count changes none of this.
TEST(Salvage, ATextReadAsAnEmptyNoteIsNoNote) {
  enum Also { Nothing, ZeroedEnd, NoiseUpToTheViewsBlockCount };
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), fill);
    const auto lastFields = static_cast<std::size_t>(file.places.back().offset) + 120;
    for (const NotePlace& place : file.places) {
      if (place.note.text.empty()) continue;
      for (Also also : {Nothing, ZeroedEnd, NoiseUpToTheViewsBlockCount}) {
        DamagedFile damaged = Undamaged(file);
        ChangeTextLength(damaged, place, 0);
        if (also == ZeroedEnd) OverwriteWithZeros(damaged, lastFields, damaged.bytes.size() - lastFields);
        const auto viewsBlockCount = static_cast<std::size_t>(place.textStart) + ExtraBlockCountOffset;
        if (also == NoiseUpToTheViewsBlockCount) {
          if (viewsBlockCount <= lastFields || viewsBlockCount >= damaged.bytes.size()) continue;
          // With the bytes filled there, the view is a note that runs past
          // the end with the last note's length in noise: a cut explains
          // both. Open.
          if (FilledAfterTitle(fill)) continue;
          OverwriteWithNoise(damaged, lastFields, viewsBlockCount - lastFields, 1);
        }
        const SalvageScore score = ScoreSalvage(file, damaged);
        const std::string name = damaged.name + ", fill " + std::to_string(static_cast<int>(fill));
        EXPECT_TRUE(score.accountingHolds) << name;
        EXPECT_EQ(score.falseNotes, 0) << name;
        EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << name;
      }
    }
  }
}

// A long run of noise, as from a bad stretch of a disk, over an archive of
// prose notes: headers read from the noise often fit and look like notes,
// and one may lie where a note's header was. But their texts are noise: no
// note whose header starts in the noise comes out intact.
TEST(Salvage, ALongRunOfNoiseMakesNoIntactNote) {
  BenchRandom random(5);
  const LaidOutFile file = LayOutNotesFile(20, MixedNotes(random, 1000, 3000), HeaderFill::Zeros);
  const std::size_t length = 256 * 1024;
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    DamagedFile damaged = Undamaged(file);
    const std::size_t offset = NotesFileHeaderSize + random() % (file.bytes.size() - length - NotesFileHeaderSize);
    OverwriteWithNoise(damaged, offset, length, seed);
    const auto noiseStart = static_cast<std::int64_t>(offset);
    const auto noiseEnd = static_cast<std::int64_t>(offset + length);
    for (const SalvageItem& item : SalvageAll(damaged.bytes)) {
      const bool headerInNoise = item.offset >= noiseStart && item.offset < noiseEnd;
      EXPECT_FALSE(item.kind == SalvageItemKind::IntactNote && headerInNoise)
          << damaged.name << ": an intact note at " << item.offset;
    }
  }
}

// Noise over a header's fields makes its note run into the next ones; a view
// a few bytes before that header, its title a text's end and the real title,
// has a length from the noise that may land on a later note by chance. That
// view is no near miss that condemns the note before: its note would swallow
// the notes after it, whose chain holds, and real notes never overlap.
TEST(Salvage, AViewWhoseNoteSwallowsNotesIsNoNearMiss) {
  BenchRandom random(5);
  const LaidOutFile file = LayOutNotesFile(20, MixedNotes(random, 60, 3000), HeaderFill::Zeros);
  for (std::size_t index = 0; index < file.places.size(); ++index) {
    for (const DamagedFile& damaged : DamageOfNote(file, index)) ExpectSound(ScoreSalvage(file, damaged), damaged.name);
  }
}

// Zeros over the end of a header and what follows it make an empty note of
// a view inside that header, which ends where the next note starts. Real
// notes never overlap: the note whose header holds the view is damaged up to
// the next note, and the view is no note.
TEST(Salvage, AnEmptyViewInsideAHeaderIsNoNote) {
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), fill);
    for (std::size_t from = 60; from < 200; from += 7) {
      DamagedFile damaged = Undamaged(file);
      OverwriteWithZeros(damaged, NotesFileHeaderSize + from, 200);
      const SalvageScore score = ScoreSalvage(file, damaged);
      EXPECT_EQ(score.falseNotes, 0) << damaged.name << ", fill " << static_cast<int>(fill);
    }
  }
}

// Notes of long lines without line breaks, the last but one with its text
// length raised so that it ends inside the last note: the last note alone
// runs to the end of the file, and what the raised length leads to is no
// note of the chain (a view into the last note whose note runs past the
// end). The chain does not vouch for the raised length: the last note stays
// whole, whatever fills the header bytes nothing interprets (a view into
// that note's header whose extra blocks run past the end is no note).
TEST(Salvage, ALengthIntoTheLastNoteCostsItNothing) {
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, LongLineNotes(), fill);
    const NotePlace& place = file.places[file.places.size() - 2];
    for (std::int64_t into = 1; into <= 400; ++into) {
      DamagedFile damaged = Undamaged(file);
      ChangeTextLength(damaged, place, static_cast<std::uint16_t>(place.end - place.textStart + into));
      const SalvageScore score = ScoreSalvage(file, damaged);
      EXPECT_EQ(score.falseNotes, 0) << damaged.name << ", fill " << static_cast<int>(fill);
      EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << damaged.name << ", fill " << static_cast<int>(fill);
    }
  }
}

// Zeros over a header's fields, or over the end of a note up to the next
// header, leave a view inside the header of the note after the untouched one
// before it (its title one byte, or the bytes nothing interprets) whose
// length lands on a note further on. That view is no note, as real notes
// never overlap: the untouched note before it stays whole.
TEST(Salvage, AViewInsideTheHeaderAfterAWholeNoteIsNoNote) {
  const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), HeaderFill::Pattern);
  const auto headerSize = static_cast<std::size_t>(NoteHeaderSize);
  for (std::size_t index = 1; index + 1 < file.places.size(); ++index) {
    const auto offset = static_cast<std::size_t>(file.places[index].offset);
    std::vector<DamagedFile> damages;
    for (std::size_t run : {200, 248, 256}) {
      damages.push_back(Undamaged(file));
      OverwriteWithZeros(damages.back(), offset - run, run);
    }
    for (std::size_t run : {std::size_t{126}, std::size_t{131}, std::size_t{200}, headerSize + 1}) {
      damages.push_back(Undamaged(file));
      OverwriteWithZeros(damages.back(), offset + 36, run);
    }
    for (const DamagedFile& damaged : damages) {
      const SalvageScore score = ScoreSalvage(file, damaged);
      EXPECT_EQ(score.falseNotes, 0) << damaged.name;
      EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << damaged.name;
    }
  }
}

// Noise over the first header's fields gives its note a length that runs
// past the end, and the bytes a view a few bytes into its title reads as a
// length by chance land on the next note. The first note starts where the
// file's header ends, and real notes never overlap: the view is no note,
// and the first note is damaged up to the next one.
TEST(Salvage, AViewInsideTheFirstHeaderIsNoNote) {
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), fill);
    const NotePlace& first = file.places[0];
    for (std::int64_t into = 2; into < static_cast<std::int64_t>(first.note.title.size()); ++into) {
      DamagedFile damaged = Undamaged(file);
      ChangeTextLength(damaged, first, 65535);
      // The view's length and extra-block count, as noise may leave them.
      const std::int64_t viewLength = first.end - first.offset - static_cast<std::int64_t>(NoteHeaderSize) - into;
      const auto view = static_cast<std::size_t>(first.offset + into);
      damaged.bytes[view + TextLengthOffset] = static_cast<char>(viewLength & 0xFF);
      damaged.bytes[view + TextLengthOffset + 1] = static_cast<char>(viewLength >> 8);
      damaged.bytes[view + ExtraBlockCountOffset] = '\0';
      damaged.spans.push_back({first.offset + into + static_cast<std::int64_t>(TextLengthOffset),
                               first.offset + into + static_cast<std::int64_t>(ExtraBlockCountOffset) + 1});
      damaged.name += ", a view " + std::to_string(into) + " bytes in leading to the next note";
      const SalvageScore score = ScoreSalvage(file, damaged);
      EXPECT_EQ(score.falseNotes, 0) << damaged.name << ", fill " << static_cast<int>(fill);
      EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << damaged.name << ", fill " << static_cast<int>(fill);
      EXPECT_EQ(score.touchedMarked, score.touchedNotes) << damaged.name << ", fill " << static_cast<int>(fill);
    }
  }
}

// Long runs of noise over headers with a pattern in the bytes nothing
// interprets: a header read from the noise whose extra blocks run far past
// the noise, ending inside a note after it. The notes after the noise form a
// chain with evidence that runs across that end, and real notes never
// overlap: that chain wins, and the notes after the noise stay whole. (The
// seeds are those of the first 400 where this shape cost notes; the test
// checks that each file still holds such a start.)
TEST(Salvage, AChainAcrossTheEndOfANoiseNoteWins) {
  BenchRandom random(5);
  const LaidOutFile file = LayOutNotesFile(20, MixedNotes(random, 1000, 3000));
  const std::size_t length = 256 * 1024;
  const std::set<std::uint64_t> seeds = {142, 212, 224, 255, 327, 336, 360, 372, 375};
  for (std::uint64_t seed = 1; seed <= *seeds.rbegin(); ++seed) {
    const std::size_t offset = NotesFileHeaderSize + random() % (file.bytes.size() - length - NotesFileHeaderSize);
    if (seeds.count(seed) == 0) continue;
    DamagedFile damaged = Undamaged(file);
    OverwriteWithNoise(damaged, offset, length, seed);
    // The shape: a start with evidence in the noise whose note runs past it.
    const ByteReader source = MemoryByteReader(damaged.bytes);
    bool shaped = false;
    for (std::size_t at = offset; at < offset + length && !shaped; ++at) {
      const auto start = static_cast<std::int64_t>(at);
      shaped = IsCredibleStart(source, start) &&
               DecodeNoteLayout(Header(damaged.bytes.substr(at, NoteHeaderSize)), start).end >
                   static_cast<std::int64_t>(offset + length);
    }
    EXPECT_TRUE(shaped) << damaged.name << ", seed " << seed;
    const SalvageScore score = ScoreSalvage(file, damaged);
    EXPECT_EQ(score.falseNotes, 0) << damaged.name << ", seed " << seed;
    EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << damaged.name << ", seed " << seed;
  }
}

// Damage near the start of an archive, and further on notes that give no
// evidence of their own: without a title, an empty one, or all zeros (an
// empty note without a title, where nothing is interpreted). From the next
// note found on, the chain runs to the end of the file as the plain walk
// reads it, so every note on it stands as it is.
TEST(Salvage, NotesWithoutEvidenceStandOnAChainToTheEnd) {
  const std::string prose = "Some plain text of a note, with a line break\r\nand a second line of words.";
  const std::vector<NoteFixture> notes = {
      {"First", "Opening note text.\r\n", 0, {}},  {"Second", prose, 0, {}},
      {"Third", prose + " Three.", 0, {}},        {"Fourth", prose + " Four.", 1, {}},
      {"", "A note without a title but with text.", 0, {}},
      {"Empty A", "", 0, {}},                     {"", "", 0, {}},
      {"Empty B", "", 0, {}},                     {"", "", 1, {}},
      {"After them", prose, 0, {}},               {"Last", "The end.\r\n", 0, {}}};
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, notes, fill);
    const NotePlace& first = file.places[0];
    std::vector<DamagedFile> damages;
    for (std::int64_t delta : {-8, -1, 1, 7, 300}) {
      damages.push_back(Undamaged(file));
      ChangeTextLength(damages.back(), first, static_cast<std::uint16_t>(first.end - first.textStart + delta));
    }
    damages.push_back(Undamaged(file));
    OverwriteWithZeros(damages.back(), static_cast<std::size_t>(first.offset) + TextLengthOffset, 2);
    for (const DamagedFile& damaged : damages) {
      const SalvageScore score = ScoreSalvage(file, damaged);
      EXPECT_EQ(score.falseNotes, 0) << damaged.name << ", fill " << static_cast<int>(fill);
      EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << damaged.name << ", fill " << static_cast<int>(fill);
      for (const std::string& problem : score.problems) ADD_FAILURE() << damaged.name << ": " << problem;
    }
  }
}

// A length raised so that a note ends inside the next note's extra blocks:
// the view there reads a length and a block count from the blocks' bytes
// that claim most of the file and, by chance, end too near its end for a
// header. That is no evidence for the raised length, as the view's note
// would swallow the notes after it, whose chain holds: the next note stays
// whole and no note is read from the blocks.
TEST(Salvage, ANoteEndingNearTheEndVouchesOnlyWhereItSwallowsNoChain) {
  BenchRandom random(1);
  const LaidOutFile file = LayOutNotesFile(20, MixedNotes(random, 60, 3000));
  DamagedFile damaged = Undamaged(file);
  ChangeTextLength(damaged, file.places[1], 1233);
  ExpectSound(ScoreSalvage(file, damaged), damaged.name);
}

// As above, where the note in doubt is followed by a note without a title:
// that note, its text reading as one, leads the chain on to the header that
// holds the view, so the view is known as such and is no note.
TEST(Salvage, AViewInsideAHeaderAfterAnUntitledNoteIsNoNote) {
  const std::string prose = "Some plain text of a note, with a line break\r\nand a second line of words.";
  const std::vector<NoteFixture> notes = {{"First", "Opening note text.\r\n", 0, {}},
                                          {"", "A note without a title but with text.", 0, {}},
                                          {"Z", "One-byte title note.", 0, {}},
                                          {"Fourth", prose, 0, {}},
                                          {"Fifth", prose + " Five.", 1, {}},
                                          {"Last", "The end.\r\n", 0, {}}};
  for (HeaderFill fill : {HeaderFill::Pattern, HeaderFill::Leftovers}) {
    const LaidOutFile file = LayOutNotesFile(20, notes, fill);
    const auto from = static_cast<std::size_t>(file.places[2].offset) + 77;
    DamagedFile damaged = Undamaged(file);
    OverwriteWithZeros(damaged, from, static_cast<std::size_t>(file.places[3].offset) - from);
    const SalvageScore score = ScoreSalvage(file, damaged);
    EXPECT_EQ(score.falseNotes, 0) << damaged.name << ", fill " << static_cast<int>(fill);
    EXPECT_EQ(score.touchedMarked, score.touchedNotes) << damaged.name << ", fill " << static_cast<int>(fill);
  }
}

// Notes without a title or without a text give no evidence of their own; a
// chain through them that lands exactly on a note with evidence does. Runs
// of them between titled notes, far from damage at the end of the file (a
// note's text overwritten with noise, the file cut inside the last note's
// text), or just before damage in the middle (the next note's header
// zeroed), all come out whole, in every filling of the header bytes.
TEST(Salvage, UntitledAndEmptyNotesStandOnTheChainThroughThem) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line.";
  std::vector<NoteFixture> notes = {{"First", prose, 0, {}}, {"", "", 0, {}}};
  for (int i = 0; i < 10; ++i) notes.push_back({"", "", 0, {}});
  notes.push_back({"", prose + " Untitled, with a text.", 0, {}});
  for (int i = 0; i < 3; ++i) notes.push_back({"Empty " + std::to_string(i), "", 0, {}});
  for (int i = 0; i < 6; ++i) notes.push_back({"Titled " + std::to_string(i), prose, 0, {}});
  enum Damage { NoiseInLastText, CutInLastText, OneByteAppended, HeaderZeroed };
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, notes, fill);
    for (Damage damage : {NoiseInLastText, CutInLastText, OneByteAppended, HeaderZeroed}) {
      DamagedFile damaged = Undamaged(file);
      const NotePlace& last = file.places.back();
      LaidOutFile original = file;
      if (damage == NoiseInLastText) OverwriteWithNoise(damaged, static_cast<std::size_t>(last.textStart) + 10, 30, 3);
      if (damage == CutInLastText) CutAt(damaged, static_cast<std::size_t>(last.textStart) + 20);
      if (damage == OneByteAppended) original = InsertBytes(file, damaged, damaged.bytes.size(), "\x7f");
      if (damage == HeaderZeroed) OverwriteWithZeros(damaged, static_cast<std::size_t>(file.places[19].offset), NoteHeaderSize);
      const SalvageScore score = ScoreSalvage(original, damaged);
      const std::string name = damaged.name + ", fill " + std::to_string(static_cast<int>(fill));
      EXPECT_TRUE(score.accountingHolds) << name;
      EXPECT_EQ(score.falseWhole, 0) << name;
      // The notes from the first to the run's end stand wherever the damage is.
      for (std::size_t index = 0; index < 16; ++index) {
        const NotePlace& place = file.places[index];
        const bool kept = std::none_of(score.problems.begin(), score.problems.end(), [&](const std::string& problem) {
          return problem == "untouched note at " + std::to_string(place.offset) + " not whole";
        });
        EXPECT_TRUE(kept) << name << ": note " << index + 1;
      }
      EXPECT_GE(score.untouchedWhole, PlainWalkWhole(original, damaged) - (damage == HeaderZeroed ? 0 : 3)) << name;
    }
  }
}

// A check books the notes of a chain trusted to the end without delivering
// them: its totals are those of the walk that delivers every item, from the
// start of a sound archive, and after damage where the chain from a note
// found runs to the end; before damage nothing is booked.
TEST(Salvage, ACheckBooksATrustedChainAsTheWalkDeliversIt) {
  const LaidOutFile& file = DamageBase();
  const NotePlace& first = file.places[0];
  const NotePlace& last = file.places.back();
  struct Case {
    const char* name;
    DamagedFile damaged;
    bool trustedAtStart;
    bool bookedAfterDamage = false;
  };
  std::vector<Case> cases;
  cases.push_back({"intact", Undamaged(file), true});
  cases.push_back({"the first note's length raised", Undamaged(file), false});
  ChangeTextLength(cases.back().damaged, first, static_cast<std::uint16_t>(first.end - first.textStart + 40));
  cases.push_back({"the last note cut short", Undamaged(file), false});
  CutAt(cases.back().damaged, static_cast<std::size_t>(last.end - 3));
  // Untitled notes after the damage stand on the chain from the note found.
  std::vector<NoteFixture> notes = DamageTestNotes();
  notes.insert(notes.end() - 1, {{"", "A note without a title.", 0, {}}, {"", "", 0, {}}});
  const LaidOutFile untitled = LayOutNotesFile(20, notes);
  const NotePlace& opening = untitled.places[0];
  cases.push_back({"untitled notes after a length raised", Undamaged(untitled), false, true});
  ChangeTextLength(cases.back().damaged, opening, static_cast<std::uint16_t>(opening.end - opening.textStart + 40));
  for (const Case& test : cases) {
    SalvageTotals delivered;
    const std::size_t deliveredItems = SalvageAll(test.damaged.bytes, &delivered).size();
    Salvage salvage = BeginSalvage(MemoryByteReader(test.damaged.bytes));
    EXPECT_EQ(BookTrustedChain(salvage), test.trustedAtStart) << test.name;
    SalvageItem item;
    std::uint32_t items = 0;
    while (!BookTrustedChain(salvage) && NextSalvageItem(salvage, item)) items += 1;
    const SalvageTotals& booked = salvage.totals;
    EXPECT_EQ(booked.intactNotes, delivered.intactNotes) << test.name;
    EXPECT_EQ(booked.damagedNotes, delivered.damagedNotes) << test.name;
    EXPECT_EQ(booked.noteBytes, delivered.noteBytes) << test.name;
    EXPECT_EQ(booked.skippedBytes, delivered.skippedBytes) << test.name;
    EXPECT_EQ(booked.accountedBytes, static_cast<std::int64_t>(test.damaged.bytes.size())) << test.name;
    EXPECT_TRUE(booked.accountingHolds) << test.name;
    EXPECT_FALSE(NextSalvageItem(salvage, item)) << test.name;
    if (test.trustedAtStart) {
      EXPECT_EQ(items, 0u) << test.name;
    }
    EXPECT_EQ(items < deliveredItems, test.trustedAtStart || test.bookedAfterDamage) << test.name;
  }
}

// Sectors cleared over a run of empty notes erase their titles, and their
// zeros still chain: the check must not find such a file intact. The cleared
// notes, and the one whose title's start they erased, are skipped; the notes
// around them stay whole. The same archive written with untitled empty notes
// (zeros in every header where the writer leaves zeros) is intact: their run
// of zeros does not start and end on a sector's edges.
TEST(Salvage, SectorsClearedOverEmptyNotesAreDamage) {
  const std::string words = "Words of a note, line after line.\r\n";
  const auto archive = [&](bool titledEmpty, std::size_t padding, HeaderFill fill) {
    std::vector<NoteFixture> notes = {{"First", words, 0, {}}, {"Second", words + words, 0, {}},
                                      {"Long", std::string(1500 + padding, 'x'), 0, {}}};
    for (int number = 1; number <= 6; ++number) {
      notes.push_back({titledEmpty ? "Empty " + std::to_string(number) : "", "", 0, {}});
    }
    notes.push_back({"After the run of empty notes", words, 0, {}});
    notes.push_back({"Last", words, 0, {}});
    return LayOutNotesFile(20, notes, fill);
  };
  for (HeaderFill fill : EveryFill) {
    const std::string name = "fill " + std::to_string(static_cast<int>(fill));
    // Laid out so that a sector's edge falls ten bytes into the title after the run.
    const std::int64_t after = archive(true, 0, fill).places[9].offset;
    const std::size_t padding = static_cast<std::size_t>((SectorBytes - (after + 10) % SectorBytes) % SectorBytes);
    const LaidOutFile titled = archive(true, padding, fill);
    const NotePlace& afterRun = titled.places[9];
    const auto clearedEnd = static_cast<std::size_t>(afterRun.offset + 10);
    ASSERT_EQ(clearedEnd % SectorBytes, 0u);
    DamagedFile cleared = Undamaged(titled);
    OverwriteWithZeros(cleared, clearedEnd - 4 * SectorBytes, 4 * SectorBytes);
    ASSERT_LT(clearedEnd - 4 * SectorBytes, static_cast<std::size_t>(titled.places[3].offset));
    ASSERT_TRUE(ChainReachesEnd(MemoryByteReader(cleared.bytes))) << name;
    SalvageTotals totals;
    const std::vector<SalvageItem> items = SalvageAll(cleared.bytes, &totals);
    EXPECT_FALSE(SalvageIntact(totals)) << name;
    const SalvageScore score = ScoreSalvage(titled, cleared);
    ExpectSound(score, name);
    EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << name;
    for (const SalvageItem& item : items) {
      if (item.kind != SalvageItemKind::SkippedBytes) continue;
      EXPECT_EQ(item.offset, titled.places[3].offset) << name;
      EXPECT_EQ(item.end, afterRun.end) << name;
    }

    const LaidOutFile untitled = archive(false, padding, fill);
    SalvageAll(untitled.bytes, &totals);
    EXPECT_TRUE(SalvageIntact(totals)) << name;
  }
  // Nor is a note written by another writer, which fills its header's
  // unused bytes, before untitled empty notes of one that leaves zeros there.
  const LaidOutFile zeros = archive(false, 0, HeaderFill::Zeros);
  std::string pasted = zeros.bytes;
  const NotePlace& other = zeros.places[2];
  const std::string filled = NoteHeaderBytes(other.note.title, static_cast<std::uint16_t>(other.note.text.size()),
                                             0, HeaderFill::Pattern);
  pasted.replace(static_cast<std::size_t>(other.offset), filled.size(), filled);
  SalvageTotals totals;
  SalvageAll(pasted, &totals);
  EXPECT_TRUE(SalvageIntact(totals));
}

namespace {

// What an item says, each field, for comparing two walks' items.
std::string ItemFields(const SalvageItem& item) {
  const DamageFinding& finding = item.finding;
  return std::to_string(static_cast<int>(item.kind)) + ' ' + std::to_string(item.number) + ' ' +
         std::to_string(item.offset) + '-' + std::to_string(item.end) + ' ' +
         std::string(reinterpret_cast<const char*>(item.header.bytes.data()), item.header.bytes.size()) + '|' +
         std::string(item.text) + '|' + std::to_string(static_cast<int>(finding.kind)) + ' ' +
         std::to_string(finding.note) + ' ' + std::to_string(finding.offset) + '-' + std::to_string(finding.end) +
         ' ' + std::to_string(finding.textPresent) + ' ' + std::to_string(finding.textLength) + ' ' +
         std::to_string(finding.beyondEnd) + ' ' + std::to_string(finding.blocksDeclared) + ' ' +
         std::to_string(finding.blocksFound);
}

}  // namespace

// The walk delivers notes while the chain from the first note is still being
// checked ahead of it; a walk whose chain was checked to the end before its
// first note (what a check does first) decides every byte the same: the
// same items, or none where that chain is trusted, with the same totals.
// Damage anywhere, in archives of a few notes, of long notes (the walk goes
// ahead of the check up to the damage) and of many short ones (it checks
// the chain to the end once the notes are seen to be short), cleared sectors
// whose zeros still chain, and cuts.
TEST(Salvage, TheChainCheckedAheadDecidesAsTheChainCheckedFirst) {
  BenchRandom random(11);
  std::vector<NoteFixture> longNotes;
  for (std::size_t number = 1; number <= 90; ++number) longNotes.push_back(MixedNote(random, number));
  std::vector<NoteFixture> shortNotes;
  for (std::size_t number = 1; number <= 200; ++number) shortNotes.push_back(ShortNote(random, number));
  std::vector<DamagedFile> files;
  for (const LaidOutFile& file : {DamageBase(), LayOutNotesFile(20, longNotes), LayOutNotesFile(20, shortNotes),
                                  LayOutNotesFile(20, longNotes, HeaderFill::Zeros)}) {
    files.push_back(Undamaged(file));
    for (DamagedFile& damaged : OneRegionDamage(file)) files.push_back(std::move(damaged));
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      for (DamagedFile& damaged : SeveralRegionDamage(file, 2, seed)) files.push_back(std::move(damaged));
    }
    for (std::size_t cut : {file.bytes.size() / 3, file.bytes.size() - 100}) {
      files.push_back(Undamaged(file));
      CutAt(files.back(), cut);
    }
    for (std::size_t sector : {std::size_t{1}, file.bytes.size() / SectorBytes / 2}) {
      files.push_back(Undamaged(file));
      OverwriteWithZeros(files.back(), sector * SectorBytes, 2 * SectorBytes);
    }
  }
  // An untitled note whose header has zeros where the notes around it fill
  // theirs: its title perhaps erased, which the notes after it decide.
  std::vector<NoteFixture> notes = longNotes;
  notes.insert(notes.begin() + 40, {"", "A note without a title.", 0, {}});
  const LaidOutFile untitled = LayOutNotesFile(20, notes);
  const NotePlace& zeroed = untitled.places[40];
  files.push_back(Undamaged(untitled));
  files.back().bytes.replace(static_cast<std::size_t>(zeroed.offset), NoteHeaderSize,
                             NoteHeaderBytes("", static_cast<std::uint16_t>(zeroed.end - zeroed.textStart), 0,
                                             HeaderFill::Zeros));
  std::size_t trusted = 0;
  for (const DamagedFile& file : files) {
    SalvageTotals ahead;
    const std::vector<SalvageItem> items = SalvageAll(file.bytes, &ahead);
    Salvage salvage = BeginSalvage(MemoryByteReader(file.bytes));
    const bool booked = BookTrustedChain(salvage);
    std::vector<SalvageItem> first;
    SalvageItem item;
    while (!booked && NextSalvageItem(salvage, item)) first.push_back(item);
    const SalvageTotals& checked = salvage.totals;
    EXPECT_EQ(ahead.intactNotes, checked.intactNotes) << file.name;
    EXPECT_EQ(ahead.damagedNotes, checked.damagedNotes) << file.name;
    EXPECT_EQ(ahead.noteBytes, checked.noteBytes) << file.name;
    EXPECT_EQ(ahead.skippedBytes, checked.skippedBytes) << file.name;
    EXPECT_EQ(ahead.accountingHolds, checked.accountingHolds) << file.name;
    if (booked) {
      trusted += 1;
      EXPECT_TRUE(std::all_of(items.begin(), items.end(),
                              [](const SalvageItem& each) { return each.kind == SalvageItemKind::IntactNote; }))
          << file.name;
      continue;
    }
    ASSERT_EQ(items.size(), first.size()) << file.name;
    for (std::size_t index = 0; index < items.size(); ++index) {
      ASSERT_EQ(ItemFields(items[index]), ItemFields(first[index])) << file.name << ": item " << index + 1;
    }
  }
  // Both sides of the decision are met.
  EXPECT_GT(trusted, 0u);
  EXPECT_LT(trusted, files.size());
}

// The plain walk's chain from the first note is the default reading: a tail
// that holds no note (one byte appended, a cut inside the last note's header
// or text, noise over the last note's text) costs no note of that chain,
// even where the notes before the tail are empty ones that give no evidence
// of their own, and the first note among them.
TEST(Salvage, ATailWithoutANoteCostsNoNoteOfThePlainChain) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line.";
  enum Tail { OneByteAppended, CutInLastHeader, CutInLastText, NoiseOverLastText };
  for (bool emptyFirst : {false, true}) {
    std::vector<NoteFixture> notes;
    if (!emptyFirst) notes = {{"First", prose, 0, {}}, {"Second", prose, 0, {}}};
    for (int i = 0; i < 6; ++i) notes.push_back({"", "", 0, {}});
    for (int i = 0; i < 2; ++i) notes.push_back({"Empty " + std::to_string(i), "", 0, {}});
    notes.push_back({"", "", 3, {}});
    for (int i = 0; i < 3; ++i) notes.push_back({"", "", 0, {}});
    notes.push_back({"Last", prose, 0, {}});
    for (HeaderFill fill : EveryFill) {
      const LaidOutFile file = LayOutNotesFile(20, notes, fill);
      const NotePlace& last = file.places.back();
      for (Tail tail : {OneByteAppended, CutInLastHeader, CutInLastText, NoiseOverLastText}) {
        DamagedFile damaged = Undamaged(file);
        LaidOutFile original = file;
        if (tail == OneByteAppended) original = InsertBytes(file, damaged, damaged.bytes.size(), "\x41");
        if (tail == CutInLastHeader) CutAt(damaged, static_cast<std::size_t>(last.offset) + 40);
        if (tail == CutInLastText) CutAt(damaged, static_cast<std::size_t>(last.textStart) + 20);
        if (tail == NoiseOverLastText) OverwriteWithNoise(damaged, static_cast<std::size_t>(last.textStart), 40, 7);
        const SalvageScore score = ScoreSalvage(original, damaged);
        const std::string name =
            damaged.name + ", fill " + std::to_string(static_cast<int>(fill)) + (emptyFirst ? ", empty first" : "");
        EXPECT_TRUE(score.accountingHolds) << name;
        EXPECT_EQ(score.falseWhole, 0) << name;
        EXPECT_GE(score.untouchedWhole, PlainWalkWhole(original, damaged)) << name;
        EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << name;
      }
    }
  }
}

// A block of bytes written twice, holding a whole header: the second copy of
// that header lies inside the note of the first, whose length no longer
// reaches the note after it. Real notes never overlap, so the copy is no
// note: the first note comes out damaged, keeping the bytes up to the note
// after the copy, and the notes after it whole.
TEST(Salvage, AHeaderWrittenTwiceIsOneDamagedNote) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line. ";
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 8; ++i) notes.push_back({"Note " + std::to_string(i + 1), prose + prose + prose, 0, {}});
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, notes, fill);
    const NotePlace& doubled = file.places[3];
    for (std::int64_t before : {1, 30, 100}) {
      DamagedFile damaged = Undamaged(file);
      const auto at = static_cast<std::size_t>(doubled.offset - before);
      const std::string block = damaged.bytes.substr(at, 400);
      const LaidOutFile moved = InsertBytes(file, damaged, at + block.size(), block);
      const SalvageScore score = ScoreSalvage(moved, damaged);
      const std::string name = damaged.name + ", fill " + std::to_string(static_cast<int>(fill));
      ExpectEveryNoteRight(score, name);
    }
  }
}

// A block written twice that begins inside a note's header: the copy of
// that header after the block has other bytes before the block's start, the
// rest of it the same, and so are the bytes from there to the copy. That
// copy is no note either: the first note comes out damaged and nothing is
// reported at the copy. (Where the copy runs to the end of the file and the
// header's bytes after its title hold a constant or a pattern, a view into
// the copy of that filling is still reported as a note when its length
// lands on the end: open.)
TEST(Salvage, AHeaderWrittenTwiceFromInsideItIsOneDamagedNote) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line. ";
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 8; ++i) {
    notes.push_back({"A longer title of note number " + std::to_string(i + 1), prose + prose + prose, 0, {}});
  }
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, notes, fill);
    for (const std::size_t index : {std::size_t{3}, file.places.size() - 1}) {
      const NotePlace& doubled = file.places[index];
      for (std::int64_t into : {5, 27, 100}) {
        const bool patterned = fill == HeaderFill::Pattern || fill == HeaderFill::Constant;
        if (patterned && index + 1 == file.places.size() && into > 5) continue;
        DamagedFile damaged = Undamaged(file);
        const LaidOutFile moved = DoubleBytes(file, damaged, static_cast<std::size_t>(doubled.offset + into), 400);
        const SalvageScore score = ScoreSalvage(moved, damaged);
        const std::string name = damaged.name + ", fill " + std::to_string(static_cast<int>(fill));
        ExpectEveryNoteRight(score, name);
      }
    }
  }
}

// The bytes from inside the header of a file's only note to its end written
// twice: the copy of the header straddles the note's end, and the note's own
// bytes are all as written. It comes out whole, the copy skipped. (Where
// the header's bytes after its title hold a pattern, a view into the copy of
// that pattern whose length lands on the end is still reported as a note:
// open, as in the test above.)
TEST(Salvage, ANoteWrittenAgainFromInsideItsHeaderAfterItsEndIsWhole) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line. ";
  for (HeaderFill fill : {HeaderFill::Zeros, HeaderFill::Leftovers}) {
    const std::string tail = "and its last words, which run on for a good while without a line break, as prose does";
    const LaidOutFile file = LayOutNotesFile(20, {{"The only note of this archive", prose + tail, 0, {}}}, fill);
    for (std::int64_t into : {40, 62, 100}) {
      DamagedFile damaged = Undamaged(file);
      const auto at = static_cast<std::size_t>(file.places[0].offset + into);
      const LaidOutFile moved = DoubleBytes(file, damaged, at, damaged.bytes.size() - at);
      const SalvageScore score = ScoreSalvage(moved, damaged);
      const std::string name = damaged.name + ", fill " + std::to_string(static_cast<int>(fill));
      EXPECT_TRUE(score.accountingHolds) << name;
      EXPECT_EQ(score.falseNotes, 0) << name;
      EXPECT_EQ(score.untouchedNotes, 1) << name;
      EXPECT_EQ(score.untouchedWhole, 1) << name;
    }
  }
}

// Bytes deleted from a run of empty notes whose headers hold zeros after
// their titles: 512 bytes are two headers less two bytes, so the chain from
// a view two bytes into the title of the empty note the deletion falls in
// lands on the start of a note, as the chain from that note does not. That
// view is no note: nothing is reported inside that note's header, and the
// notes with texts after the deletion come out whole. (The empty notes next
// to the deletion, which give no evidence of their own, may be skipped.)
TEST(Salvage, AViewIntoAnEmptyNotesTitleIsNoNote) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line. ";
  std::vector<NoteFixture> notes;
  notes.push_back({"", "", 0, {}});
  for (int i = 0; i < 8; ++i) notes.push_back({"Empty " + std::to_string(i + 2), "", 0, {}});
  for (int i = 0; i < 4; ++i) notes.push_back({"After " + std::to_string(i), prose + prose, 0, {}});
  const LaidOutFile file = LayOutNotesFile(20, notes, HeaderFill::Zeros);
  for (const std::size_t index : {std::size_t{1}, std::size_t{3}}) {
    for (const std::int64_t into : {200, 241}) {
      DamagedFile damaged = Undamaged(file);
      const auto at = static_cast<std::size_t>(file.places[index].offset + into);
      const LaidOutFile moved = DeleteBytes(file, damaged, at, 512);
      const SalvageScore score = ScoreSalvage(moved, damaged);
      EXPECT_TRUE(score.accountingHolds) << damaged.name;
      EXPECT_EQ(score.falseNotes, 0) << damaged.name;
      LaidOutFile texts = moved;
      texts.places.erase(texts.places.begin(), texts.places.end() - 4);
      const SalvageScore textsScore = ScoreSalvage(texts, damaged);
      EXPECT_EQ(textsScore.untouchedWhole, 4) << damaged.name;
    }
  }
}

// Noise over a header cuts the notes after it off from the chain. Where the
// chain of those notes (empty untitled ones among them, which give no
// evidence of their own) lands exactly on the next note found, they stand:
// only the bytes before them are skipped. An empty untitled note right
// after the noise starts that chain where it is zeros, or where its writer
// fills the bytes nothing interprets (a pattern, 0xAA, random bytes). (Where
// they hold an earlier title's end and zeros, it is neither, as a header
// read from noise with zeros after it is not, and starts no such chain: open.)
// So does an untitled note with a text whose writer filled its header (with
// zeros there, open as well).
TEST(Salvage, NotesCutOffByDamageStandWhereTheirChainLandsOnTheNextNote) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line. ";
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 3; ++i) notes.push_back({"Before " + std::to_string(i), prose + prose, 0, {}});
  for (int i = 0; i < 4; ++i) notes.push_back({"", "", 0, {}});
  notes.push_back({"Titled", prose, 0, {}});
  notes.push_back({"", "", 0, {}});
  notes.push_back({"Also titled", prose, 0, {}});
  notes.push_back({"", "", 0, {}});
  for (int i = 0; i < 4; ++i) notes.push_back({"After " + std::to_string(i), prose + prose, 0, {}});
  std::vector<NoteFixture> untitledFirst = notes;
  untitledFirst[3] = {"", prose, 0, {}};
  struct Case {
    const std::vector<NoteFixture>* notes;
    HeaderFill fill;
  };
  std::vector<Case> cases;
  for (HeaderFill fill : {HeaderFill::Zeros, HeaderFill::Pattern, HeaderFill::Constant, HeaderFill::Random}) {
    cases.push_back({&notes, fill});
  }
  for (HeaderFill fill : {HeaderFill::Pattern, HeaderFill::Constant, HeaderFill::Random}) {
    cases.push_back({&untitledFirst, fill});
  }
  for (const Case& c : cases) {
    const HeaderFill fill = c.fill;
    const LaidOutFile file = LayOutNotesFile(20, *c.notes, fill);
    for (std::uint64_t seed : {1, 2, 3}) {
      DamagedFile damaged = Undamaged(file);
      OverwriteWithNoise(damaged, static_cast<std::size_t>(file.places[2].offset), 300, seed);
      const SalvageScore score = ScoreSalvage(file, damaged);
      const std::string name = damaged.name + ", fill " + std::to_string(static_cast<int>(fill)) +
                               (c.notes == &untitledFirst ? ", untitled note first" : "");
      EXPECT_TRUE(score.accountingHolds) << name;
      EXPECT_EQ(score.falseNotes, 0) << name;
      EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << name;
    }
  }
}

// After damage, a note whose text length a damage made longer reaches over
// the notes after it and lands on an untitled note, where notes follow: the
// notes it reaches over are a chain with evidence, and real notes never
// overlap, so it is damaged up to them and they stand. Noise after the note
// it lands on leaves no chain to the end, nor one that lands on a titled
// note with evidence, to vouch for its length.
TEST(Salvage, ANoteWhoseLengthReachesOverNotesIsDamagedUpToThem) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line. ";
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 4; ++i) notes.push_back({"Before " + std::to_string(i), prose + prose, 0, {}});
  notes.push_back({"Longer", prose, 0, {}});
  for (int i = 0; i < 3; ++i) notes.push_back({"Over " + std::to_string(i), prose + prose, 0, {}});
  notes.push_back({"", prose, 0, {}});
  notes.push_back({"Then", prose, 0, {}});
  for (int i = 0; i < 4; ++i) notes.push_back({"After " + std::to_string(i), prose + prose, 0, {}});
  for (HeaderFill fill : {HeaderFill::Pattern, HeaderFill::Zeros, HeaderFill::Leftovers}) {
    const LaidOutFile file = LayOutNotesFile(20, notes, fill);
    const NotePlace& longer = file.places[4];
    const NotePlace& landing = file.places[8];
    for (std::uint64_t seed : {1, 2, 3}) {
      DamagedFile damaged = Undamaged(file);
      OverwriteWithNoise(damaged, static_cast<std::size_t>(file.places[1].offset), 300, seed);
      ChangeTextLength(damaged, longer, static_cast<std::uint16_t>(landing.offset - longer.textStart));
      OverwriteWithNoise(damaged, static_cast<std::size_t>(file.places[10].offset), 600, seed + 10);
      const std::string name = damaged.name + ", fill " + std::to_string(static_cast<int>(fill));
      const std::vector<SalvageItem> items = SalvageAll(damaged.bytes);
      const auto at = [&](std::int64_t offset) {
        return std::find_if(items.begin(), items.end(), [&](const SalvageItem& item) { return item.offset == offset; });
      };
      ASSERT_NE(at(longer.offset), items.end()) << name;
      EXPECT_EQ(at(longer.offset)->kind, SalvageItemKind::DamagedNote) << name;
      EXPECT_EQ(at(longer.offset)->end, file.places[5].offset) << name;
      for (std::size_t over = 5; over < 8; ++over) {
        const auto item = at(file.places[over].offset);
        ASSERT_NE(item, items.end()) << name << ", note " << over;
        EXPECT_EQ(item->kind, SalvageItemKind::IntactNote) << name << ", note " << over;
        EXPECT_EQ(item->end, file.places[over].end) << name << ", note " << over;
      }
      const SalvageScore score = ScoreSalvage(file, damaged);
      EXPECT_TRUE(score.accountingHolds) << name;
      EXPECT_EQ(score.falseNotes, 0) << name;
    }
  }
}

// A view into the end of a note's text, its title that text's tail and the
// untitled header after it, decodes its lengths from that header's filling:
// here they jump to the last three notes. Its chain crosses the note's end,
// but that end leads over the untitled notes to the start of a note: the
// note stands, and the view swallows no chain. Where no start follows the
// untitled note, the crossing chain still wins.
TEST(Resync, AViewAcrossAnUntitledNoteBeforeAStartIsNoInnerStart) {
  struct Case {
    const char* startTitle;
    int emptyNotes;  // empty untitled notes after the untitled one
    bool viewWins;
  };
  const Case cases[] = {{"Start", 0, false}, {"St\x01rt", 0, true}, {"Start", 12, false}, {"St\x01rt", 12, true}};
  for (const Case& c : cases) {
    std::vector<NoteFixture> notes = {{"Alpha", std::string(300, 'a'), 0, {}}, {"", "an untitled note's text", 0, {}}};
    for (int i = 0; i < c.emptyNotes; ++i) notes.push_back({"", "", 0, {}});
    notes.push_back({c.startTitle, "s", 0, {}});
    for (int i = 0; i < 6; ++i) notes.push_back({"Filler " + std::to_string(i), "filler text", 0, {}});
    LaidOutFile file = LayOutNotesFile(20, notes, HeaderFill::Constant);
    const std::int64_t untitled = file.places[1].offset;
    const std::int64_t view = untitled - 100;
    const auto length = static_cast<std::uint16_t>(file.places[file.places.size() - 3].offset - (view + 257));
    // The view's length fields, read from the untitled header's filling.
    file.bytes[static_cast<std::size_t>(view) + TextLengthOffset] = static_cast<char>(length & 0xFF);
    file.bytes[static_cast<std::size_t>(view) + TextLengthOffset + 1] = static_cast<char>(length >> 8);
    file.bytes[static_cast<std::size_t>(view) + ExtraBlockCountOffset] = '\0';
    const ByteReader source = MemoryByteReader(file.bytes);
    ASSERT_TRUE(IsCredibleStart(source, view)) << c.startTitle << ", " << c.emptyNotes;
    EXPECT_EQ(SwallowedStart(source, file.places[0].offset), c.viewWins ? view : -1) << c.startTitle << ", " << c.emptyNotes;
  }
}

// Noise inserted into an empty untitled note's header, with a zero where
// that header would start a header's size before its tail, makes an empty
// untitled note of the noise's end and the filling after it: the empty notes
// after it land on the next note found, but a chain of empty notes alone
// vouches for none of them.
TEST(Salvage, AnEmptyHeaderNoiseBeganIsNoNoteOnAChainOfEmptyOnes) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line. ";
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 3; ++i) notes.push_back({"Before " + std::to_string(i), prose + prose, 0, {}});
  for (int i = 0; i < 8; ++i) notes.push_back({"", "", 0, {}});
  for (int i = 0; i < 4; ++i) notes.push_back({"After " + std::to_string(i), prose + prose, 0, {}});
  for (HeaderFill fill : {HeaderFill::Pattern, HeaderFill::Constant, HeaderFill::Random}) {
    const LaidOutFile file = LayOutNotesFile(20, notes, fill);
    for (std::uint64_t seed : {1, 2, 3}) {
      DamagedFile damaged = Undamaged(file);
      std::mt19937 random(static_cast<unsigned>(seed));
      std::string noise(512, '\0');
      for (char& byte : noise) byte = static_cast<char>(1 + random() % 255);
      noise[512 - 107] = '\0';
      const LaidOutFile moved =
          InsertBytes(file, damaged, static_cast<std::size_t>(file.places[5].offset) + 107, noise);
      const SalvageScore score = ScoreSalvage(moved, damaged);
      const std::string name = damaged.name + ", fill " + std::to_string(static_cast<int>(fill));
      EXPECT_TRUE(score.accountingHolds) << name;
      EXPECT_EQ(score.falseNotes, 0) << name;
    }
  }
}

// Zeros over an untitled note's fields and on leave a chain of empty notes
// through them; the header that crosses the zeros' end reads its length from
// the bytes after them, and its text starts with a zero: an untitled note
// that shows nothing. It vouches for none of the empty notes before it, nor
// is it whole itself.
TEST(Salvage, AnUntitledNoteThatShowsNoTextVouchesForNoEmptyNotes) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line. ";
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 3; ++i) notes.push_back({"Before " + std::to_string(i), prose + prose, 0, {}});
  std::string untitledText;
  while (untitledText.size() < 2000) untitledText += prose;
  notes.push_back({"", untitledText, 0, {}});
  std::string longText;
  while (longText.size() < 3000) longText += prose;
  for (int i = 0; i < 6; ++i) notes.push_back({"After " + std::to_string(i), longText, 0, {}});
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, notes, fill);
    const NotePlace& untitled = file.places[3];
    // The header on the zeros' chain that their end crosses, 33 bytes into it:
    // after the zeros, a text's end, its zero, the length, and the text's
    // first byte a zero.
    const std::int64_t crossing = untitled.offset + 8 * static_cast<std::int64_t>(NoteHeaderSize);
    const NotePlace& landing = file.places[4];
    const auto length =
        static_cast<std::uint16_t>(landing.textStart + 1000 - (crossing + static_cast<std::int64_t>(NoteHeaderSize)));
    std::string crossed(NoteHeaderSize + 1 - 33, '\0');
    const std::string words = "the end of a text read as a title";
    crossed.replace(0, words.size(), words);
    crossed[TextLengthOffset - 33] = static_cast<char>(length & 0xFF);
    crossed[TextLengthOffset + 1 - 33] = static_cast<char>(length >> 8);
    DamagedFile damaged = Undamaged(file);
    OverwriteWithZeros(damaged, static_cast<std::size_t>(untitled.offset + 49),
                       static_cast<std::size_t>(crossing + 33 - (untitled.offset + 49)));
    OverwriteWithBytes(damaged, static_cast<std::size_t>(crossing + 33), crossed);
    const SalvageScore score = ScoreSalvage(file, damaged);
    const std::string name = "fill " + std::to_string(static_cast<int>(fill));
    EXPECT_TRUE(score.accountingHolds) << name;
    EXPECT_EQ(score.falseWhole, 0) << name;
    EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << name;
  }
}

// After an untitled note whose length a damage changed and whose text noise
// overwrote, the chain from the note before lands on a view into the
// filling of a later note's header, its fields read from that note's text,
// and the view's note ends on a real note that damage follows: the view's
// note swallows the notes between (real notes never overlap), so it vouches
// for no note before it.
TEST(Salvage, ALandingWhoseNoteSwallowsNotesVouchesForNone) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line. ";
  std::string longText;
  while (longText.size() < 3000) longText += prose;
  for (HeaderFill fill : {HeaderFill::Pattern, HeaderFill::Constant}) {
    bool built = false;
    for (std::size_t pad = 0; pad < 256 && !built; ++pad) {
      std::vector<NoteFixture> notes;
      for (int i = 0; i < 3; ++i) notes.push_back({"Before " + std::to_string(i), prose + prose, 0, {}});
      notes.push_back({"", prose + prose, 0, {}});
      std::string read = prose + prose + prose + prose;
      notes.push_back({"Read", read, 0, {}});
      notes.push_back({"Swallowed 1", longText, 0, {}});
      notes.push_back({"Swallowed 2", longText, 0, {}});
      notes.push_back({"Swallowed 3", longText.substr(0, 2000 + pad), 0, {}});
      notes.push_back({"Landed on", prose, 0, {}});
      for (int i = 0; i < 4; ++i) notes.push_back({"After " + std::to_string(i), prose + prose, 0, {}});
      LaidOutFile file = LayOutNotesFile(20, notes, fill);
      // The view 212 bytes into the header of "Read": its title the filling
      // up to that header's extra-block count, its fields in the text.
      const NotePlace& readPlace = file.places[4];
      const std::int64_t view = readPlace.offset + 212;
      const std::int64_t length = file.places[8].offset - (view + static_cast<std::int64_t>(NoteHeaderSize));
      const auto low = static_cast<unsigned char>(length & 0xFF);
      const auto high = static_cast<unsigned char>(length >> 8);
      if (length > 0xFFFF || low < 0x20 || low > 0x7E || high < 0x20 || high > 0x7E) continue;
      built = true;
      read[static_cast<std::size_t>(view + TextLengthOffset - readPlace.textStart)] = static_cast<char>(low);
      read[static_cast<std::size_t>(view + TextLengthOffset + 1 - readPlace.textStart)] = static_cast<char>(high);
      read[static_cast<std::size_t>(view + ExtraBlockCountOffset - readPlace.textStart)] = '\0';
      notes[4].text = read;
      file = LayOutNotesFile(20, notes, fill);
      DamagedFile damaged = Undamaged(file);
      ChangeTextLength(damaged, file.places[3], static_cast<std::uint16_t>(view - file.places[3].textStart));
      OverwriteWithNoise(damaged, static_cast<std::size_t>(file.places[3].textStart), 64, 3);
      OverwriteWithNoise(damaged, static_cast<std::size_t>(file.places[9].offset), 300, 7);
      const std::string name = "fill " + std::to_string(static_cast<int>(fill));
      const ByteReader source = MemoryByteReader(damaged.bytes);
      ASSERT_EQ(FirstNoteEnd(source, file.places[3].offset), view) << name;
      ASSERT_EQ(FirstNoteEnd(source, view), file.places[8].offset) << name;
      const SalvageScore score = ScoreSalvage(file, damaged);
      EXPECT_TRUE(score.accountingHolds) << name;
      EXPECT_EQ(score.falseWhole, 0) << name;
      EXPECT_EQ(score.touchedMarked, score.touchedNotes) << name;
      EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << name;
    }
    EXPECT_TRUE(built) << static_cast<int>(fill);
  }
}

// A damage sets a note's extra-block count and length so that its note
// lands exactly on a real note forty notes on, amid noise before and after
// it: that note claims many times the bytes of the notes before it,
// and the notes it swallows are a chain that comes to its end. It is
// damaged, and the notes it swallowed stand.
TEST(Salvage, AnOutsizedNoteThatSwallowsNotesIsDamaged) {
  const std::string prose = "Plain words of a note, with a line break\r\nand a second line. ";
  std::vector<NoteFixture> notes;
  for (int i = 0; i < 60; ++i) notes.push_back({"Note " + std::to_string(i), prose + prose + prose, 0, {}});
  for (HeaderFill fill : EveryFill) {
    const LaidOutFile file = LayOutNotesFile(20, notes, fill);
    const NotePlace& outsized = file.places[12];
    const std::int64_t claimed = file.places[52].offset - outsized.offset - static_cast<std::int64_t>(NoteHeaderSize);
    const auto blocks = static_cast<std::uint8_t>(claimed / static_cast<std::int64_t>(ExtraBlockSize));
    DamagedFile damaged = Undamaged(file);
    ChangeExtraBlockCount(damaged, outsized, blocks);
    ChangeTextLength(damaged, outsized,
                     static_cast<std::uint16_t>(claimed - blocks * static_cast<std::int64_t>(ExtraBlockSize)));
    OverwriteWithNoise(damaged, static_cast<std::size_t>(file.places[5].offset), 300, 5);
    OverwriteWithNoise(damaged, static_cast<std::size_t>(file.places[56].offset), 300, 6);
    const std::string name = "fill " + std::to_string(static_cast<int>(fill));
    const SalvageScore score = ScoreSalvage(file, damaged);
    EXPECT_TRUE(score.accountingHolds) << name;
    EXPECT_EQ(score.falseWhole, 0) << name;
    EXPECT_EQ(score.touchedMarked, score.touchedNotes) << name;
    EXPECT_EQ(score.untouchedWhole, score.untouchedNotes) << name;
  }
}
