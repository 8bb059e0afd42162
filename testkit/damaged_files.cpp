/*
 * Builds notes files in memory with a record of where each note lies, damages their bytes in
 * chosen or seeded ways, and scores how much a salvage or a plain walk gets back. LayOutNotesFile
 * gives the sound bytes and places, Undamaged copies the bytes, and the damaging functions change
 * that copy and record a span and a phrase through Mark. Scoring learns of damage from those spans
 * alone: bytes changed without one would count as untouched. Inserting, doubling or deleting moves
 * later notes, so those functions return new places, and these, not the original's, must go to the
 * scoring with the damaged bytes.
 */
#include "testkit/damaged_files.h"

#include <algorithm>
#include <random>
#include <map>
#include <set>

#include "notesfile/note_walk.h"
#include "notesfile/notes_format.h"
#include "salvage/byte_view.h"
#include "salvage/salvage_walk.h"

namespace {

// Both ranges are half open, so neighbours do not overlap: a note at [400, 500) is clear of a span
// at [500, 510). An empty span overlaps a note only when it lies strictly inside it.
bool Overlaps(std::int64_t offset, std::int64_t end, const DamagedSpan& span) {
  return offset < span.end && span.offset < end;
}

// The place and the spans must be offsets into the same layout. Damage to a note's header or extra
// blocks touches it just as damage to its text does.
bool Touched(const NotePlace& place, const DamagedFile& file) {
  return std::any_of(file.spans.begin(), file.spans.end(),
                     [&](const DamagedSpan& span) { return Overlaps(place.offset, place.end, span); });
}

// Records the damage without changing a byte. The count must already be limited to the file, since
// the span is stored as given. Phrases are joined by commas, so two damages to one file read "16
// zeros at 40, bit 3 flipped at 90".
void Mark(DamagedFile& file, std::size_t offset, std::size_t count, const std::string& what) {
  file.spans.push_back({static_cast<std::int64_t>(offset), static_cast<std::int64_t>(offset + count)});
  file.name += (file.name.empty() ? "" : ", ") + what;
}

std::string Where(const NotePlace& place) { return " at " + std::to_string(place.offset); }

}  // namespace

LaidOutFile LayOutNotesFile(std::uint8_t version, const std::vector<NoteFixture>& notes, HeaderFill fill) {
  LaidOutFile file;
  file.bytes = NotesFileHeaderBytes(version);
  for (const NoteFixture& note : notes) {
    NotePlace place;
    // Taken before the note is appended, because the size at this moment is the note's start, and
    // NoteBytes is given the same offset.
    place.offset = static_cast<std::int64_t>(file.bytes.size());
    place.textStart = place.offset + static_cast<std::int64_t>(NoteHeaderSize + ExtraBlockSize * note.extraBlocks);
    file.bytes += NoteBytes(note, fill, static_cast<std::uint64_t>(place.offset));
    place.end = static_cast<std::int64_t>(file.bytes.size());
    place.note = note;
    file.places.push_back(place);
  }
  return file;
}

DamagedFile Undamaged(const LaidOutFile& file) { return {"", file.bytes, {}}; }

// The length must not exceed the file's size, or the subtraction wraps round.
void CutAt(DamagedFile& file, std::size_t length) {
  // Marked before the resize, while the old size is still known. Cutting 800 bytes at 500 marks
  // [500, 800), a span past the new end, so that notes cut away entirely still count as touched.
  Mark(file, length, file.bytes.size() - length, "cut at " + std::to_string(length));
  file.bytes.resize(length);
}

// The offset must not lie past the end of the file. Bytes that were zero already are marked as
// well.
void OverwriteWithZeros(DamagedFile& file, std::size_t offset, std::size_t count) {
  // A run of 400 that starts 50 bytes before the end becomes 50, and the span and the name then
  // tell the 50 bytes really written.
  count = std::min(count, file.bytes.size() - offset);
  std::fill_n(file.bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, '\0');
  Mark(file, offset, count, std::to_string(count) + " zeros at " + std::to_string(offset));
}

// The generator's sequence is fixed by the C++ standard, so one seed gives the same noise on each
// platform and a failing case can be made again. A noise byte may happen to equal the one it
// replaces; it is marked all the same.
void OverwriteWithNoise(DamagedFile& file, std::size_t offset, std::size_t count, std::uint64_t seed) {
  count = std::min(count, file.bytes.size() - offset);
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i < count; ++i) file.bytes[offset + i] = static_cast<char>(random() & 0xFF);
  Mark(file, offset, count, std::to_string(count) + " noise bytes at " + std::to_string(offset));
}

void OverwriteWithByte(DamagedFile& file, std::size_t offset, std::size_t count, char value) {
  count = std::min(count, file.bytes.size() - offset);
  std::fill_n(file.bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, value);
  // The cast to unsigned char makes the name show a byte of 0xFF as 255, where a signed char would
  // show -1.
  Mark(file, offset, count,
       std::to_string(count) + " bytes " + std::to_string(static_cast<unsigned char>(value)) + " at " +
           std::to_string(offset));
}

void OverwriteWithBytes(DamagedFile& file, std::size_t offset, const std::string& bytes) {
  const std::size_t count = std::min(bytes.size(), file.bytes.size() - offset);
  // As many bytes go in as come out, so later notes keep their offsets; what would run past the
  // end of the file is dropped.
  file.bytes.replace(offset, count, bytes.substr(0, count));
  Mark(file, offset, count, std::to_string(count) + " foreign bytes at " + std::to_string(offset));
}

// The bit must be 0 to 7: a higher one is lost in the cast back to char, leaving the byte as it
// was but marked. Flipping bit 5 of 'A' (65) gives 'a' (97).
void FlipBit(DamagedFile& file, std::size_t offset, int bit) {
  file.bytes[offset] = static_cast<char>(file.bytes[offset] ^ (1 << bit));
  Mark(file, offset, 1, "bit " + std::to_string(bit) + " flipped at " + std::to_string(offset));
}

// Changes what the header claims and leaves the text as it is, so the place still tells the true
// extent. Two marked bytes are enough to make the whole note touched.
void ChangeTextLength(DamagedFile& file, const NotePlace& place, std::uint16_t length) {
  const auto at = static_cast<std::size_t>(place.offset) + TextLengthOffset;
  // Low byte first: a length of 300 is written as 44, then 1.
  file.bytes[at] = static_cast<char>(length & 0xFF);
  file.bytes[at + 1] = static_cast<char>(length >> 8);
  Mark(file, at, 2, "text length " + std::to_string(length) + Where(place));
}

// No block is added or removed, so the count in the header disagrees with the bytes that follow
// it.
void ChangeExtraBlockCount(DamagedFile& file, const NotePlace& place, std::uint8_t count) {
  const auto at = static_cast<std::size_t>(place.offset) + ExtraBlockCountOffset;
  file.bytes[at] = static_cast<char>(count);
  Mark(file, at, 1, "extra-block count " + std::to_string(count) + Where(place));
}

// The text comes from the source's fixture rather than from file.bytes, so earlier damage to the
// source does not change the result.
void HeaderFromText(DamagedFile& file, const NotePlace& target, const NotePlace& source) {
  const std::string& text = source.note.text;
  for (std::size_t i = 0; i < NoteHeaderSize; ++i) {
    // A text shorter than the header is repeated, "abc" giving "abcabc" and so on; an empty one
    // has no byte to repeat, hence the 'x'.
    file.bytes[static_cast<std::size_t>(target.offset) + i] = text.empty() ? 'x' : text[i % text.size()];
  }
  Mark(file, static_cast<std::size_t>(target.offset), NoteHeaderSize, "header from text" + Where(target));
}

// Each file returned carries one damage on a fresh copy, none of which changes the file's size.
// Three starts by three runs, each as zeros and three noises, make 36; up to five text lengths and
// one header bring it to at most 42. The index must be that of an existing note.
std::vector<DamagedFile> DamageOfNote(const LaidOutFile& file, std::size_t index) {
  std::vector<DamagedFile> set;
  const std::size_t count = file.places.size();
  const NotePlace& place = file.places[index];
  const auto offset = static_cast<std::size_t>(place.offset);
  const auto textStart = static_cast<std::size_t>(place.textStart);
  // For a note without text this is the note's own end, so the damage falls on whatever follows,
  // or on nothing at the end of the file.
  const std::size_t textMiddle = textStart + (static_cast<std::size_t>(place.end) - textStart) / 2;
  const std::vector<std::size_t> starts = {offset, offset + 120, textMiddle};
  for (std::size_t start : starts) {
    for (std::size_t run : {std::size_t{16}, std::size_t{100}, std::size_t{400}}) {
      DamagedFile zeros = Undamaged(file);
      OverwriteWithZeros(zeros, start, run);
      set.push_back(zeros);
      for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        DamagedFile noise = Undamaged(file);
        // Mixing start and run into the seed varies the noise between places while keeping it
        // repeatable: seed 2 at start 500 with run 100 uses 2600.
        OverwriteWithNoise(noise, start, run, seed * 1000 + start + run);
        set.push_back(noise);
      }
    }
  }
  const auto length = static_cast<std::uint16_t>(place.end - place.textStart);
  // A text of 100 bytes gets 101, 50, 3100, 0 and 65535. The sums are cast to 16 bits and wrap as
  // the header field would.
  for (std::uint16_t changed : {static_cast<std::uint16_t>(length + 1), static_cast<std::uint16_t>(length / 2),
                                static_cast<std::uint16_t>(length + 3000), std::uint16_t{0}, std::uint16_t{65535}}) {
    // Writing the true length would mark a sound note as damaged. For an empty text this skips
    // both the half and the zero.
    if (changed == length) continue;
    DamagedFile lengthChanged = Undamaged(file);
    ChangeTextLength(lengthChanged, place, changed);
    set.push_back(lengthChanged);
  }
  DamagedFile header = Undamaged(file);
  // The source is the next note, and the first one for the last; in a file with a single note it
  // is that note's own text.
  HeaderFromText(header, place, file.places[(index + 1) % count]);
  set.push_back(header);
  return set;
}

// The file needs at least one note, as count - 1 would wrap. Ten notes give indexes 0, 5 and 9;
// with one or two notes an index repeats, and so do its damages.
std::vector<DamagedFile> OneRegionDamage(const LaidOutFile& file) {
  std::vector<DamagedFile> set;
  const std::size_t count = file.places.size();
  for (std::size_t index : {std::size_t{0}, count / 2, count - 1}) {
    const std::vector<DamagedFile> ofNote = DamageOfNote(file, index);
    set.insert(set.end(), ofNote.begin(), ofNote.end());
  }
  return set;
}

// Draws from one generator throughout, so the same file, count, seed and gap give the same set.
// Two or three regions are tried for each file, but one too close to an earlier region is dropped
// without another draw, so a file may end with a single region.
std::vector<DamagedFile> SeveralRegionDamage(const LaidOutFile& file, int count, std::uint64_t seed,
                                             std::size_t gap) {
  std::mt19937_64 random(seed);
  std::vector<DamagedFile> set;
  for (int made = 0; made < count; ++made) {
    const std::size_t regions = 2 + random() % 2;
    DamagedFile combined = Undamaged(file);
    std::vector<std::pair<std::size_t, std::size_t>> touched;  // first and last note of each region
    for (std::size_t region = 0; region < regions; ++region) {
      // A region is taken over from a single damage as it changed the bytes;
      // cuts are not among them, so lengths stay the same.
      const std::vector<DamagedFile> ofNote = DamageOfNote(file, random() % file.places.size());
      const DamagedFile& pick = ofNote[random() % ofNote.size()];
      // Starts past the last note so that the first touched index replaces it. A run can cross
      // into later notes, so a region may cover several.
      std::size_t first = file.places.size();
      std::size_t last = 0;
      for (std::size_t index = 0; index < file.places.size(); ++index) {
        if (!Touched(file.places[index], pick)) continue;
        first = std::min(first, index);
        last = index;
      }
      // Regions must have at least gap whole notes between them: with a gap of 1 and a region
      // ending at note 4, the next may begin at note 6 but not at 5.
      const bool close = std::any_of(touched.begin(), touched.end(), [&](const auto& other) {
        return !(first > other.second + gap || last + gap < other.first);
      });
      if (close) continue;
      touched.push_back({first, last});
      for (const DamagedSpan& span : pick.spans) {
        // Only the marked bytes are copied; taking over the whole of pick.bytes would undo the
        // regions already combined.
        for (std::int64_t i = span.offset; i < span.end; ++i) combined.bytes[i] = pick.bytes[i];
        combined.spans.push_back(span);
      }
      combined.name += (combined.name.empty() ? "" : " + ") + pick.name;
    }
    set.push_back(combined);
  }
  return set;
}

// Adds edge cases to the samples: extra blocks with no text after them, a zero byte within a text,
// and a text that ends in a line break at the very end of the file.
std::vector<NoteFixture> DamageTestNotes() {
  std::vector<NoteFixture> notes = SampleNotes();
  notes.erase(notes.begin() + 9);  // the long journal: the cuts stay quick
  notes.push_back({"Blocks and no text", "", 3, {}});
  // The length is given because a string made from the literal alone would stop at the first zero
  // and hold just "kept".
  notes.push_back({"Zero inside", std::string("kept\0dropped after the zero", 28), 1, {}});
  notes.push_back({"Last words", "The end of the archive.\r\n", 0, {}});
  return notes;
}

// Gives nine notes whose texts have no line break at all. The numbered ones hold 1, 2, 3, 4, 1, 2,
// 3, 4 copies of the line, with an empty note after the fourth and an extra block on number 5.
std::vector<NoteFixture> LongLineNotes() {
  const std::string line = "The quick brown fox jumps over the lazy dog while the farmer watches from the porch "
                           "and sips his tea slowly in the warm evening light. ";
  std::vector<NoteFixture> notes;
  for (int number = 0; number < 8; ++number) {
    std::string text;
    for (int copy = 0; copy <= number % 4; ++copy) text += line;
    notes.push_back({"Long line note " + std::to_string(number), text, static_cast<std::uint8_t>(number == 5 ? 1 : 0), {}});
    if (number == 3) notes.push_back({"Empty one", "", 0, {}});
  }
  return notes;
}

// DamagedSample picks notes 1, 5 and 9 by index, so adding, removing or reordering notes here
// moves its damage.
LaidOutFile DamagedSampleOriginal() {
  return LayOutNotesFile(SampleVersion, {
      {"Shopping", "eggs\r\nmilk\r\nbread\r\ncoffee beans", 0, {}},
      {"Letter to Ada",
       "Dear Ada,\r\n\r\nthe apple tree came through the winter, and the shed has a new roof at last. "
       "Come and see both in May, when the blossom is out.\r\n\r\nYours, Bo",
       0, {}},
      {"Phone numbers", "Dentist: 555 0142\r\nGarage: 555 0199", 0, {}},
      {"Birthdays", "Ada 3 May\r\nBo 19 August\r\nChen 2 December", 0, {}},
      {"Quote", "\"Well begun is half done.\"", 0, {}},
      {"Recipe: lentil soup", "Soften an onion, add carrots and red lentils, cover with stock and simmer.", 1, {}},
      {"Books to read", "- The long way home\r\n- Notes from the coast", 0, {}},
      {"Packing list", "Tent, stove, water filter, map of the valley.", 0, {}},
      {"Meeting 14 March", "Budget review moves to April.\r\nChen drafts the newsletter.", 0, {}},
      {"Journal 1994",
       "Walked along the river before breakfast, then worked on the garden shed until noon. "
       "The afternoon went to letters and accounts; in the evening we read aloud by the stove.",
       0, {}},
  });
}

// Combines three damages in one file: a text length 2000 too large, a header overwritten with
// another note's text, and a last note cut after 60 bytes of its text. The cut comes last and lies
// behind the other two, so their offsets hold.
DamagedFile DamagedSample() {
  const LaidOutFile original = DamagedSampleOriginal();
  DamagedFile file = Undamaged(original);
  const NotePlace& letter = original.places[1];
  ChangeTextLength(file, letter, static_cast<std::uint16_t>(letter.end - letter.textStart + 2000));
  HeaderFromText(file, original.places[5], original.places[9]);
  CutAt(file, static_cast<std::size_t>(original.places[9].textStart + 60));
  return file;
}

// Compares in both directions: reported items against the places, to find notes that never were,
// then places against the items, to find notes lost or left unmarked. The original's places must
// fit the offsets of damaged.bytes. Each failed note also adds a line to problems.
SalvageScore ScoreSalvage(const LaidOutFile& original, const DamagedFile& damaged) {
  SalvageScore score;
  std::set<std::int64_t> starts;
  // Finds a place by where its second copy starts; a negative copyOffset means there is none. The
  // pointers lead into original.places, which stays unchanged throughout.
  std::map<std::int64_t, const NotePlace*> copies;
  for (const NotePlace& place : original.places) {
    starts.insert(place.offset);
    if (place.copyOffset >= 0) copies[place.copyOffset] = &place;
  }

  struct Seen {
    SalvageItemKind kind;
    std::int64_t offset, end;
    std::string title, text;
  };
  std::vector<Seen> items;
  std::int64_t covered = NotesFileHeaderSize;
  bool contiguous = true;
  Salvage salvage = BeginSalvage(MemoryByteReader(damaged.bytes));
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    // Items must follow one another from the end of the file header without gap, overlap or empty
    // item, so each byte is accounted for once. After an item ending at 700, one starting at 690
    // or 710 breaks this for good.
    contiguous = contiguous && item.offset == covered && item.end > item.offset;
    covered = item.end;
    // The same item is filled again by the next call, so the title and text are copied into
    // strings of their own.
    items.push_back({item.kind, item.offset, item.end, std::string(NoteTitle(item.header)), std::string(item.text)});
  }
  score.accountingHolds = contiguous && covered == static_cast<std::int64_t>(damaged.bytes.size()) &&
                          salvage.totals.accountingHolds;

  // Whether place's note is shown whole and exact at its place, or at the
  // other copy of its bytes where they were written twice.
  const auto wholeAt = [&](const NotePlace& place, std::int64_t offset, std::int64_t end) {
    return std::any_of(items.begin(), items.end(), [&](const Seen& seen) {
      return seen.kind == SalvageItemKind::IntactNote && seen.offset == offset && seen.end == end &&
             seen.title == place.note.title && seen.text == place.note.text;
    });
  };
  const auto wholeAtCopy = [&](const NotePlace& place) {
    return place.copyOffset >= 0 && wholeAt(place, place.copyOffset, place.copyEnd);
  };
  for (const Seen& seen : items) {
    // An item that starts where a note really starts is not false, even with a wrong end or text;
    // the loop over the places judges that.
    if (seen.kind == SalvageItemKind::SkippedBytes || starts.count(seen.offset) != 0) continue;
    // One whole copy of a note written twice is that note, shown once.
    const auto copy = copies.find(seen.offset);
    // The copy is excused only while the note is not also whole at its main place. If both are
    // shown, the one at the copy counts as false, since the note would appear twice.
    if (copy != copies.end() && seen.kind == SalvageItemKind::IntactNote && seen.end == copy->second->copyEnd &&
        seen.title == copy->second->note.title && seen.text == copy->second->note.text &&
        !wholeAt(*copy->second, copy->second->offset, copy->second->end)) {
      continue;
    }
    score.falseNotes += 1;
    if (seen.kind == SalvageItemKind::IntactNote) score.falseWhole += 1;
    score.problems.push_back("a note reported at " + std::to_string(seen.offset));
  }

  for (const NotePlace& place : original.places) {
    // Compares the extent but not the title or text, because damage may have changed those without
    // making the note unreadable.
    const auto same = [&](const Seen& seen) {
      return seen.kind == SalvageItemKind::IntactNote && seen.offset == place.offset && seen.end == place.end;
    };
    if (!Touched(place, damaged)) {
      score.untouchedNotes += 1;
      if (wholeAt(place, place.offset, place.end) || wholeAtCopy(place)) {
        score.untouchedWhole += 1;
      } else {
        score.problems.push_back("untouched note" + Where(place) + " not whole");
      }
      continue;
    }
    // A note wholly cut away leaves nothing to mark.
    if (place.offset >= static_cast<std::int64_t>(damaged.bytes.size())) continue;
    score.touchedNotes += 1;
    // A touched note passes if an intact item has its exact extent, or if an item of another kind
    // overlaps it at all. An intact note with a different extent does not count.
    const bool marked = std::any_of(items.begin(), items.end(), [&](const Seen& seen) {
      return same(seen) || (seen.kind != SalvageItemKind::IntactNote && seen.offset < place.end &&
                            place.offset < seen.end);
    });
    if (marked || wholeAtCopy(place)) {
      score.touchedMarked += 1;
    } else {
      score.problems.push_back("touched note" + Where(place) + " not marked");
    }
  }
  return score;
}

// Gives a figure to hold against untouchedWhole: the untouched notes that a plain walk reads
// exactly. Second copies are not considered here, and touched notes are left out even if they read
// well.
int PlainWalkWhole(const LaidOutFile& original, const DamagedFile& damaged) {
  struct Read {
    std::int64_t end;
    std::string title, text;
  };
  std::map<std::int64_t, Read> read;
  NoteWalk walk = NoteWalkFrom(MemoryByteReader(damaged.bytes), NotesFileHeaderSize, true);
  WalkedNote note;
  while (NextWalkedNote(walk, note)) {
    read[note.layout.offset] = {note.layout.end, std::string(NoteTitle(note.header)), std::string(note.text)};
  }
  int whole = 0;
  for (const NotePlace& place : original.places) {
    if (Touched(place, damaged)) continue;
    const auto found = read.find(place.offset);
    if (found != read.end() && found->second.end == place.end && found->second.title == place.note.title &&
        found->second.text == place.note.text) {
      whole += 1;
    }
  }
  return whole;
}

namespace {

// original's places moved by a change of the bytes: where the byte at
// original offset x now is (moved(x)), and where an end at x now is.
template <typename Moved, typename MovedEnd>
LaidOutFile MovedPlaces(const LaidOutFile& original, const DamagedFile& damaged, Moved moved, MovedEnd movedEnd) {
  LaidOutFile file;
  file.bytes = damaged.bytes;
  for (const NotePlace& place : original.places) {
    NotePlace now = place;
    now.offset = moved(place.offset);
    now.textStart = moved(place.textStart);
    // Ends have their own mapping because a boundary can belong to two notes: when bytes are
    // inserted at 500, a note ending there stays put while one starting there moves.
    now.end = movedEnd(place.end);
    // A note whose bytes were all deleted has shrunk to nothing and is dropped, so later notes may
    // have a lower index than in the original.
    if (now.end > now.offset) file.places.push_back(now);
  }
  return file;
}

}  // namespace

// The offset is one in the original, and spans already in damaged are not moved, so earlier damage
// must lie before it. Inserting 10 bytes at 500 leaves [400, 500) alone, moves [500, 700) to [510,
// 710), and stretches [450, 600) to [450, 610), the only one of the three that is touched.
LaidOutFile InsertBytes(const LaidOutFile& original, DamagedFile& damaged, std::size_t offset, const std::string& bytes) {
  damaged.bytes.insert(offset, bytes);
  Mark(damaged, offset, bytes.size(), std::to_string(bytes.size()) + " bytes inserted at " + std::to_string(offset));
  const auto at = static_cast<std::int64_t>(offset);
  const auto count = static_cast<std::int64_t>(bytes.size());
  // A note that begins at the insertion keeps its bytes after it; one that
  // ends there keeps its end.
  return MovedPlaces(
      original, damaged, [&](std::int64_t x) { return x < at ? x : x + count; },
      [&](std::int64_t x) { return x <= at ? x : x + count; });
}

LaidOutFile DoubleBytes(const LaidOutFile& original, DamagedFile& damaged, std::size_t offset, std::size_t count) {
  count = std::min(count, damaged.bytes.size() - offset);
  const std::string block = damaged.bytes.substr(offset, count);
  // Inserting right behind the block leaves the first copy at its old offsets. The block is taken
  // out as a string first, since the insertion changes the bytes it came from.
  LaidOutFile moved = InsertBytes(original, damaged, offset + count, block);
  const auto from = static_cast<std::int64_t>(offset);
  const auto doubled = static_cast<std::int64_t>(count);
  // The same bytes are the copy inserted before the doubled ones: a note
  // that starts in them lies doubled bytes further on too, where those bytes
  // hold its exact bytes (a note that runs past the doubled bytes lies whole
  // only there).
  for (std::size_t index = 0; index < original.places.size() && index < moved.places.size(); ++index) {
    // The same index means the same note in both lists, because an insertion never shrinks a note
    // to nothing and so drops none.
    const NotePlace& before = original.places[index];
    if (before.offset < from || before.offset >= from + doubled) continue;
    const std::int64_t length = before.end - before.offset;
    // With [300, 500) doubled, a note at [450, 600) is split by the insertion, yet lies whole at
    // [650, 800).
    const std::int64_t copy = before.offset + doubled;
    if (copy + length <= static_cast<std::int64_t>(damaged.bytes.size()) &&
        damaged.bytes.compare(static_cast<std::size_t>(copy), static_cast<std::size_t>(length), original.bytes,
                              static_cast<std::size_t>(before.offset), static_cast<std::size_t>(length)) == 0) {
      moved.places[index].copyOffset = copy;
      moved.places[index].copyEnd = copy + length;
    }
  }
  return moved;
}

LaidOutFile DeleteBytes(const LaidOutFile& original, DamagedFile& damaged, std::size_t offset, std::size_t count) {
  count = std::min(count, damaged.bytes.size() - offset);
  damaged.bytes.erase(offset, count);
  const auto at = static_cast<std::int64_t>(offset);
  const auto removed = static_cast<std::int64_t>(count);
  // The byte now at offset, and the one before it, stand where bytes were
  // taken out: a note that holds either is touched.
  const std::size_t from = offset > 0 ? offset - 1 : 0;
  // Limited to the new size: after a deletion at the very end only the byte before it is marked,
  // and if nothing is left the span is empty.
  Mark(damaged, from, std::min<std::size_t>(offset + 1, damaged.bytes.size()) - from,
       std::to_string(count) + " bytes deleted at " + std::to_string(offset));
  // Deleting [300, 400) keeps 250, sends 350 and 400 to 300, and 450 to 350. Starts and ends can
  // share this mapping, since both edges of the gap meet at one offset; a note at [320, 380)
  // becomes empty and is dropped.
  const auto moved = [&](std::int64_t x) {
    if (x <= at) return x;
    return x <= at + removed ? at : x - removed;
  };
  return MovedPlaces(original, damaged, moved, moved);
}
