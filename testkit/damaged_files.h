// Notes files damaged on purpose, the way old archives are: cut short,
// overwritten with zeros or noise, a length changed, a header replaced by
// another note's text; and a score of what a salvage walk makes of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/notes_builder.h"

// Where one note of a built file lies.
struct NotePlace {
  std::int64_t offset = 0;
  std::int64_t textStart = 0;
  std::int64_t end = 0;
  NoteFixture note;
  // Where bytes were written twice, the other place that holds this note's
  // exact bytes (-1 where there is none): the file is the same whichever
  // copy is taken for the first.
  std::int64_t copyOffset = -1;
  std::int64_t copyEnd = -1;
};

struct LaidOutFile {
  std::string bytes;
  std::vector<NotePlace> places;
};

LaidOutFile LayOutNotesFile(std::uint8_t version, const std::vector<NoteFixture>& notes,
                            HeaderFill fill = HeaderFill::Pattern);

// Bytes [offset, end) of the original that the damage changed or removed.
struct DamagedSpan {
  std::int64_t offset = 0;
  std::int64_t end = 0;
};

struct DamagedFile {
  std::string name;
  std::string bytes;
  std::vector<DamagedSpan> spans;
};

DamagedFile Undamaged(const LaidOutFile& file);
void CutAt(DamagedFile& file, std::size_t length);
void OverwriteWithZeros(DamagedFile& file, std::size_t offset, std::size_t count);
void OverwriteWithNoise(DamagedFile& file, std::size_t offset, std::size_t count, std::uint64_t seed);
// count bytes from offset on set to value (0xAA, say: a pattern a disk leaves).
void OverwriteWithByte(DamagedFile& file, std::size_t offset, std::size_t count, char value);
// The bytes from offset on replaced by bytes (of another file, say), as many as fit.
void OverwriteWithBytes(DamagedFile& file, std::size_t offset, const std::string& bytes);
// One bit of the byte at offset flipped.
void FlipBit(DamagedFile& file, std::size_t offset, int bit);
void ChangeTextLength(DamagedFile& file, const NotePlace& place, std::uint16_t length);
void ChangeExtraBlockCount(DamagedFile& file, const NotePlace& place, std::uint8_t count);
// The 257 header bytes of target replaced by bytes of source's text (from its start, repeated if short).
void HeaderFromText(DamagedFile& file, const NotePlace& target, const NotePlace& source);

// One damaged region each: zeros and noise over runs at the start of the
// header, over the length fields and in the text, of the first, a middle and
// the last note; text lengths changed up and down; headers replaced by text.
std::vector<DamagedFile> OneRegionDamage(const LaidOutFile& file);

// The same kinds of damage for the note at index alone.
std::vector<DamagedFile> DamageOfNote(const LaidOutFile& file, std::size_t index);

// Two or three regions each, in different notes chosen at random, each a
// damage of the above kinds, with at least gap untouched notes between two
// regions (with gap 0, they may touch neighbouring notes).
std::vector<DamagedFile> SeveralRegionDamage(const LaidOutFile& file, int count, std::uint64_t seed,
                                             std::size_t gap = 0);

// Notes for the damage files: a dozen of mixed shape and size.
std::vector<NoteFixture> DamageTestNotes();

// Nine notes of long lines without line breaks, one of them empty and one
// with an extra block.
std::vector<NoteFixture> LongLineNotes();

// examples/damaged.lmn: ten notes, of which the second has a text length too
// large, the sixth a header overwritten by text, and the last is cut short.
LaidOutFile DamagedSampleOriginal();
DamagedFile DamagedSample();

// What a salvage walk made of a damaged file, measured against the original.
struct SalvageScore {
  int untouchedNotes = 0;       // notes the damage did not touch
  int untouchedWhole = 0;       // of them, those that came out intact and exact
  int touchedNotes = 0;         // notes the damage touched that still start inside the file
  int touchedMarked = 0;        // of them, those marked damaged, in a skipped span, or unchanged in shape
  int falseNotes = 0;           // notes reported where the original has none (a second whole copy of a
                                // note written twice counting as one)
  int falseWhole = 0;           // of them, those shown whole (intact, not marked)
  bool accountingHolds = false; // every byte in the header, a note or a skipped span, once
  std::vector<std::string> problems;  // what went wrong, for a test's message
};

SalvageScore ScoreSalvage(const LaidOutFile& original, const DamagedFile& damaged);

// Of the notes the damage did not touch, how many the plain walk (the
// conversion without --salvage) brings out at their place and exact: the
// figure a salvage must never fall below.
int PlainWalkWhole(const LaidOutFile& original, const DamagedFile& damaged);

// Damage that moves the bytes after it: bytes inserted at offset (a block of
// a foreign file, or the file's own bytes doubled), count bytes deleted from
// offset on. Each returns original's places where the damaged file (which
// must be undamaged before) now holds them: notes after the damage moved, a
// note wholly deleted left out, the note the damage falls in touched.
LaidOutFile InsertBytes(const LaidOutFile& original, DamagedFile& damaged, std::size_t offset, const std::string& bytes);
// The count bytes from offset on written twice, the copy right after them:
// as InsertBytes of that copy after them, each note that starts in the
// doubled bytes also given its copy's offset (NotePlace::copyOffset), for the
// same file is those bytes' copy inserted before them. A salvage may show
// either copy of such a note whole, once.
LaidOutFile DoubleBytes(const LaidOutFile& original, DamagedFile& damaged, std::size_t offset, std::size_t count);
LaidOutFile DeleteBytes(const LaidOutFile& original, DamagedFile& damaged, std::size_t offset, std::size_t count);
