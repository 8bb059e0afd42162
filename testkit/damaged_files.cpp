#include "testkit/damaged_files.h"

#include <algorithm>
#include <random>
#include <set>

#include "notesfile/notes_format.h"
#include "salvage/byte_source.h"
#include "salvage/salvage_walk.h"

namespace {

bool Overlaps(std::int64_t offset, std::int64_t end, const DamagedSpan& span) {
  return offset < span.end && span.offset < end;
}

bool Touched(const NotePlace& place, const DamagedFile& file) {
  return std::any_of(file.spans.begin(), file.spans.end(),
                     [&](const DamagedSpan& span) { return Overlaps(place.offset, place.end, span); });
}

void Mark(DamagedFile& file, std::size_t offset, std::size_t count, const std::string& what) {
  file.spans.push_back({static_cast<std::int64_t>(offset), static_cast<std::int64_t>(offset + count)});
  file.name += (file.name.empty() ? "" : ", ") + what;
}

std::string Where(const NotePlace& place) { return " at " + std::to_string(place.offset); }

}  // namespace

LaidOutFile LayOutNotesFile(std::uint8_t version, const std::vector<NoteFixture>& notes) {
  LaidOutFile file;
  file.bytes = NotesFileHeaderBytes(version);
  for (const NoteFixture& note : notes) {
    NotePlace place;
    place.offset = static_cast<std::int64_t>(file.bytes.size());
    place.textStart = place.offset + static_cast<std::int64_t>(NoteHeaderSize + ExtraBlockSize * note.extraBlocks);
    file.bytes += NoteBytes(note);
    place.end = static_cast<std::int64_t>(file.bytes.size());
    place.note = note;
    file.places.push_back(place);
  }
  return file;
}

DamagedFile Undamaged(const LaidOutFile& file) { return {"", file.bytes, {}}; }

void CutAt(DamagedFile& file, std::size_t length) {
  Mark(file, length, file.bytes.size() - length, "cut at " + std::to_string(length));
  file.bytes.resize(length);
}

void OverwriteWithZeros(DamagedFile& file, std::size_t offset, std::size_t count) {
  count = std::min(count, file.bytes.size() - offset);
  std::fill_n(file.bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, '\0');
  Mark(file, offset, count, std::to_string(count) + " zeros at " + std::to_string(offset));
}

void OverwriteWithNoise(DamagedFile& file, std::size_t offset, std::size_t count, std::uint64_t seed) {
  count = std::min(count, file.bytes.size() - offset);
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i < count; ++i) file.bytes[offset + i] = static_cast<char>(random() & 0xFF);
  Mark(file, offset, count, std::to_string(count) + " noise bytes at " + std::to_string(offset));
}

void ChangeTextLength(DamagedFile& file, const NotePlace& place, std::uint16_t length) {
  const auto at = static_cast<std::size_t>(place.offset) + TextLengthOffset;
  file.bytes[at] = static_cast<char>(length & 0xFF);
  file.bytes[at + 1] = static_cast<char>(length >> 8);
  Mark(file, at, 2, "text length " + std::to_string(length) + Where(place));
}

void HeaderFromText(DamagedFile& file, const NotePlace& target, const NotePlace& source) {
  const std::string& text = source.note.text;
  for (std::size_t i = 0; i < NoteHeaderSize; ++i) {
    file.bytes[static_cast<std::size_t>(target.offset) + i] = text.empty() ? 'x' : text[i % text.size()];
  }
  Mark(file, static_cast<std::size_t>(target.offset), NoteHeaderSize, "header from text" + Where(target));
}

std::vector<DamagedFile> OneRegionDamage(const LaidOutFile& file) {
  std::vector<DamagedFile> set;
  const std::size_t count = file.places.size();
  const std::vector<std::size_t> chosen = {0, count / 2, count - 1};
  for (std::size_t index : chosen) {
    const NotePlace& place = file.places[index];
    const auto offset = static_cast<std::size_t>(place.offset);
    const auto textStart = static_cast<std::size_t>(place.textStart);
    const std::size_t textMiddle = textStart + (static_cast<std::size_t>(place.end) - textStart) / 2;
    const std::vector<std::size_t> starts = {offset, offset + 120, textMiddle};
    for (std::size_t start : starts) {
      for (std::size_t run : {std::size_t{16}, std::size_t{100}, std::size_t{400}}) {
        DamagedFile zeros = Undamaged(file);
        OverwriteWithZeros(zeros, start, run);
        set.push_back(zeros);
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
          DamagedFile noise = Undamaged(file);
          OverwriteWithNoise(noise, start, run, seed * 1000 + start + run);
          set.push_back(noise);
        }
      }
    }
    const auto length = static_cast<std::uint16_t>(place.end - place.textStart);
    for (std::uint16_t changed : {static_cast<std::uint16_t>(length + 1), static_cast<std::uint16_t>(length / 2),
                                  static_cast<std::uint16_t>(length + 3000), std::uint16_t{0}, std::uint16_t{65535}}) {
      if (changed == length) continue;
      DamagedFile lengthChanged = Undamaged(file);
      ChangeTextLength(lengthChanged, place, changed);
      set.push_back(lengthChanged);
    }
    DamagedFile header = Undamaged(file);
    HeaderFromText(header, place, file.places[(index + 1) % count]);
    set.push_back(header);
  }
  return set;
}

std::vector<DamagedFile> SeveralRegionDamage(const LaidOutFile& file, int count, std::uint64_t seed) {
  const std::vector<DamagedFile> single = OneRegionDamage(file);
  std::mt19937_64 random(seed);
  std::vector<DamagedFile> set;
  for (int made = 0; made < count; ++made) {
    const std::size_t regions = 2 + random() % 2;
    DamagedFile combined = Undamaged(file);
    std::set<std::size_t> used;
    for (std::size_t region = 0; region < regions; ++region) {
      // A region is taken over from a single damage as it changed the bytes;
      // cuts are not among them, so lengths stay the same.
      const DamagedFile& pick = single[random() % single.size()];
      bool clash = false;
      for (const DamagedSpan& span : pick.spans) {
        for (const DamagedSpan& other : combined.spans) clash = clash || Overlaps(span.offset, span.end, other);
      }
      if (clash) continue;
      for (const DamagedSpan& span : pick.spans) {
        for (std::int64_t i = span.offset; i < span.end; ++i) combined.bytes[i] = pick.bytes[i];
        combined.spans.push_back(span);
      }
      combined.name += (combined.name.empty() ? "" : " + ") + pick.name;
    }
    set.push_back(combined);
  }
  return set;
}

std::vector<NoteFixture> DamageTestNotes() {
  std::vector<NoteFixture> notes = SampleNotes();
  notes.erase(notes.begin() + 9);  // the long journal: the cuts stay quick
  notes.push_back({"Blocks and no text", "", 3, {}});
  notes.push_back({"Zero inside", std::string("kept\0dropped after the zero", 28), 1, {}});
  notes.push_back({"Last words", "The end of the archive.\r\n", 0, {}});
  return notes;
}

SalvageScore ScoreSalvage(const LaidOutFile& original, const DamagedFile& damaged) {
  SalvageScore score;
  std::set<std::int64_t> starts;
  for (const NotePlace& place : original.places) starts.insert(place.offset);

  struct Seen {
    SalvageItemKind kind;
    std::int64_t offset, end;
    std::string title, text;
  };
  std::vector<Seen> items;
  std::int64_t covered = NotesFileHeaderSize;
  bool contiguous = true;
  Salvage salvage = BeginSalvage(MemoryByteSource(damaged.bytes));
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    contiguous = contiguous && item.offset == covered && item.end > item.offset;
    covered = item.end;
    items.push_back({item.kind, item.offset, item.end, std::string(NoteTitle(item.header)), std::string(item.text)});
    if (item.kind != SalvageItemKind::SkippedBytes && starts.count(item.offset) == 0) {
      score.falseNotes += 1;
      score.problems.push_back("a note reported at " + std::to_string(item.offset));
    }
  }
  score.accountingHolds = contiguous && covered == static_cast<std::int64_t>(damaged.bytes.size()) &&
                          salvage.totals.accountingHolds;

  for (const NotePlace& place : original.places) {
    const auto same = [&](const Seen& seen) {
      return seen.kind == SalvageItemKind::IntactNote && seen.offset == place.offset && seen.end == place.end;
    };
    if (!Touched(place, damaged)) {
      score.untouchedNotes += 1;
      const auto found = std::find_if(items.begin(), items.end(), same);
      if (found != items.end() && found->title == place.note.title && found->text == place.note.text) {
        score.untouchedWhole += 1;
      } else {
        score.problems.push_back("untouched note" + Where(place) + " not whole");
      }
      continue;
    }
    // A note wholly cut away leaves nothing to mark.
    if (place.offset >= static_cast<std::int64_t>(damaged.bytes.size())) continue;
    score.touchedNotes += 1;
    const bool marked = std::any_of(items.begin(), items.end(), [&](const Seen& seen) {
      return same(seen) || (seen.kind != SalvageItemKind::IntactNote && seen.offset < place.end &&
                            place.offset < seen.end);
    });
    if (marked) {
      score.touchedMarked += 1;
    } else {
      score.problems.push_back("touched note" + Where(place) + " not marked");
    }
  }
  return score;
}
