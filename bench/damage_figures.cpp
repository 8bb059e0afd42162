// The salvage walk measured on the damage test set: of the notes the damage
// did not touch, the share that came out whole; the notes reported where the
// original has none; whether every byte was accounted for. For one damaged
// region, for several, and for files cut at every offset. Each set twice:
// with a pattern in the header bytes no converter interprets, then with
// zeros there, as many archives have.
// Last, long runs of noise over an archive of thousands of notes.
//   damage_figures [noise] [why] [SET]
//   damage_figures models [why|causes|items ROW] [FIRST-SEED]
// With why, each file where something went wrong is named, with what; with
// SET, only the sets whose name holds it are measured.
// With causes, each untouched note a model's run does not bring out whole is
// counted by what the walk made of its bytes (below, LossCause).
// With items ROW, the walk's items over the files of the rows whose name
// holds ROW are listed where they are not the original's notes whole.
// With models, the damage a disk or a copy does, one row per model, each over
// 48 archives (seeds FIRST-SEED on, 1000 unless given) of 1 to 5,000 notes
// with untitled notes with and without text, runs of empty notes, zeros in
// texts and extra blocks up to 255, in the five fillings of the header
// bytes no converter interprets (HeaderFill): the untouched notes the salvage and the
// plain walk bring out whole, the touched notes marked or skipped, the notes
// shown whole where the original has none, and the runs whose counts do not
// add up or that bring out fewer untouched notes whole than the plain walk;
// and the runs that a check finds intact though the notes as converted are
// not the original's (of them, those where a title was erased), and (first row, undamaged archives, 480 of them) those
// that a check does not find intact: false alarms.
// A run whose file header is damaged counts as the programs run it: nothing
// comes out unless notes are found after it (NotesFollowDamagedHeader).
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_notes.h"
#include "notesfile/notes_format.h"
#include "notesfile/note_walk.h"
#include "salvage/damaged_header.h"
#include "salvage/salvage_walk.h"
#include "testkit/damaged_files.h"

namespace {

struct Tally {
  long files = 0, untouched = 0, whole = 0, touched = 0, marked = 0, falseNotes = 0, accountingFailures = 0;
};

// Set by "why": files with problems are shown.
bool showProblems = false;
// Set by SET: the part of a set's name to measure.
std::string onlySets;

void Add(Tally& tally, const SalvageScore& score, const DamagedFile& damaged) {
  if (showProblems && !score.problems.empty()) {
    std::printf("  %s:", damaged.name.c_str());
    for (const std::string& problem : score.problems) std::printf(" %s;", problem.c_str());
    std::printf("\n");
  }
  tally.files += 1;
  tally.untouched += score.untouchedNotes;
  tally.whole += score.untouchedWhole;
  tally.touched += score.touchedNotes;
  tally.marked += score.touchedMarked;
  tally.falseNotes += score.falseNotes;
  tally.accountingFailures += score.accountingHolds ? 0 : 1;
}

void Print(const char* base, const char* what, const Tally& tally) {
  std::printf("%-22s %-22s files %6ld  untouched whole %7ld of %7ld (%.4f%%)  touched marked %5ld of %5ld  "
              "false notes %ld  accounting failures %ld\n",
              base, what, tally.files, tally.whole, tally.untouched,
              tally.untouched ? 100.0 * tally.whole / tally.untouched : 100.0, tally.marked, tally.touched,
              tally.falseNotes, tally.accountingFailures);
}

void Measure(const char* base, const LaidOutFile& file, bool cuts) {
  if (std::string(base).find(onlySets) == std::string::npos) return;
  Tally one;
  for (const DamagedFile& damaged : OneRegionDamage(file)) Add(one, ScoreSalvage(file, damaged), damaged);
  Print(base, "one region", one);
  Tally anyNote;
  for (std::size_t index = 0; index < file.places.size(); ++index) {
    for (const DamagedFile& damaged : DamageOfNote(file, index)) Add(anyNote, ScoreSalvage(file, damaged), damaged);
  }
  Print(base, "one region, any note", anyNote);
  Tally apart;
  for (const DamagedFile& damaged : SeveralRegionDamage(file, 2000, 11, 3)) Add(apart, ScoreSalvage(file, damaged), damaged);
  Print(base, "2-3 regions, 3+ between", apart);
  Tally several;
  for (const DamagedFile& damaged : SeveralRegionDamage(file, 2000, 11)) Add(several, ScoreSalvage(file, damaged), damaged);
  Print(base, "2-3 regions, anywhere", several);
  if (!cuts) return;
  Tally cut;
  for (std::size_t length = 21; length < file.bytes.size(); ++length) {
    DamagedFile damaged = Undamaged(file);
    CutAt(damaged, length);
    Add(cut, ScoreSalvage(file, damaged), damaged);
  }
  Print(base, "cut at every offset", cut);
}

// Long runs of noise (a bad stretch of a disk) over an archive of thousands
// of notes: ten files for each length, the run placed at random.
void MeasureLongNoise(const char* base, const LaidOutFile& file) {
  if (std::string(base).find(onlySets) == std::string::npos) return;
  for (std::size_t length : {std::size_t{64} * 1024, std::size_t{1024} * 1024}) {
    Tally tally;
    BenchRandom random(length);
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      DamagedFile damaged = Undamaged(file);
      const std::size_t offset = NotesFileHeaderSize + random() % (file.bytes.size() - length - NotesFileHeaderSize);
      OverwriteWithNoise(damaged, offset, length, seed);
      Add(tally, ScoreSalvage(file, damaged), damaged);
    }
    Print(base, length < 1024 * 1024 ? "64 KiB of noise" : "1 MiB of noise", tally);
  }
}

// An archive of the models' set: notes of benchmark shape, a tenth of them
// untitled (half of those with text), runs of 3 to 12 empty notes (untitled
// or titled), one note in twenty with zeros in its text, one in fifty with
// 5 to 255 extra blocks (at most three such, so that files stay small).
std::vector<NoteFixture> ModelNotes(BenchRandom& random, std::size_t count) {
  std::vector<NoteFixture> notes;
  int bigBlocks = 0;
  while (notes.size() < count) {
    NoteFixture note = MixedNotes(random, 1, 3000).front();
    note.title = "Note " + std::to_string(notes.size() + 1) + note.title.substr(note.title.find(' ', 5));
    const std::uint64_t shape = random() % 100;
    if (shape < 5) {
      note.title.clear();
    } else if (shape < 10) {
      note.title.clear();
      note.text.clear();
    } else if (shape < 14) {
      const std::size_t run = 3 + random() % 10;
      const bool untitled = random() % 2 == 0;
      for (std::size_t i = 0; i < run && notes.size() < count; ++i) {
        notes.push_back({untitled ? "" : "Empty " + std::to_string(notes.size() + 1), "", 0, {}});
      }
      continue;
    } else if (shape < 19 && note.text.size() > 4) {
      note.text[note.text.size() / 2] = '\0';
    } else if (shape < 21 && bigBlocks < 3) {
      note.extraBlocks = static_cast<std::uint8_t>(5 + random() % 251);
      bigBlocks += 1;
    }
    notes.push_back(note);
  }
  return notes;
}

struct ModelTally {
  long runs = 0, untouched = 0, whole = 0, plainWhole = 0, touched = 0, marked = 0, falseWhole = 0,
       falseMarked = 0, disagree = 0, belowPlain = 0, passedCheck = 0, titlesErased = 0, falseAlarms = 0;
};

// The notes as the conversion writes them: each title and the text before
// its first zero, as far as the plain walk goes.
std::vector<std::string> ConvertedNotes(const std::string& bytes) {
  std::vector<std::string> notes;
  NoteWalk walk = BeginNoteWalk(MemoryByteReader(bytes));
  WalkedNote note;
  while (NextWalkedNote(walk, note)) {
    notes.push_back(std::string(NoteTitle(note.header)) + '\0' + std::string(TextBeforeZero(note.text)));
  }
  return notes;
}

// True when a check of bytes finds it intact (as --check does: the file
// header, and every note on the salvage's reading).
bool ChecksIntact(const std::string& bytes) {
  const ByteReader source = MemoryByteReader(bytes);
  const NoteWalk walk = BeginNoteWalk(source, false);
  if (walk.end != WalkEnd::Walking && walk.end != WalkEnd::AtEnd) return false;
  Salvage salvage = BeginSalvage(source);
  SalvageItem item;
  while (!BookTrustedChain(salvage) && NextSalvageItem(salvage, item)) {
  }
  return SalvageIntact(salvage.totals);
}

// What one model does to an archive: the places the damaged file holds the
// original's notes at (they move when bytes are inserted or deleted).
using Model = std::function<LaidOutFile(const LaidOutFile&, DamagedFile&, std::mt19937_64&)>;

std::size_t Below(std::mt19937_64& random, std::size_t limit) { return limit == 0 ? 0 : random() % limit; }

// An offset of a sector of size bytes (aligned), after the file header's sector.
std::size_t SectorOffset(std::mt19937_64& random, std::size_t fileSize, std::size_t size) {
  const std::size_t sectors = fileSize / size;
  return sectors <= 1 ? NotesFileHeaderSize : size * (1 + Below(random, sectors - 1));
}

Model Sectors(std::size_t size, int count, int fill) {
  return [=](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
    for (int i = 0; i < count; ++i) {
      const std::size_t at = SectorOffset(random, damaged.bytes.size(), size);
      if (fill == 0) OverwriteWithZeros(damaged, at, size);
      if (fill == 1) OverwriteWithNoise(damaged, at, size, random());
      if (fill == 2) OverwriteWithByte(damaged, at, size, static_cast<char>(0xAA));
    }
    return file;
  };
}

Model Flips(int count) {
  return [=](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
    for (int i = 0; i < count; ++i) {
      const std::size_t at = NotesFileHeaderSize + Below(random, damaged.bytes.size() - NotesFileHeaderSize);
      FlipBit(damaged, at, static_cast<int>(random() % 8));
    }
    return file;
  };
}

std::string Noise(std::mt19937_64& random, std::size_t count) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Bytes of a foreign archive (other notes, the same shapes) from one of its notes' starts on.
std::string ForeignBytes(std::mt19937_64& random, std::size_t count, bool fromNote) {
  BenchRandom notes(random());
  const LaidOutFile foreign = LayOutNotesFile(20, ModelNotes(notes, 60 + count / 100));
  const std::size_t at = fromNote ? static_cast<std::size_t>(foreign.places[Below(random, foreign.places.size())].offset)
                                  : NotesFileHeaderSize + Below(random, foreign.bytes.size() - NotesFileHeaderSize);
  std::string bytes = foreign.bytes.substr(at, count);
  if (fromNote) {
    // Whole notes: up to the last note's end that fits.
    std::size_t end = 0;
    for (const NotePlace& place : foreign.places) {
      if (place.offset >= static_cast<std::int64_t>(at) && static_cast<std::size_t>(place.end) - at <= count) {
        end = static_cast<std::size_t>(place.end) - at;
      }
    }
    bytes.resize(std::max<std::size_t>(end, std::min(bytes.size(), NoteHeaderSize)));
  }
  return bytes;
}

struct ModelRow {
  const char* name;
  Model model;
  int runs = 48;
};

std::vector<ModelRow> Models() {
  const auto any = [](std::mt19937_64& random, const DamagedFile& damaged) {
    return NotesFileHeaderSize + Below(random, damaged.bytes.size() - NotesFileHeaderSize);
  };
  std::vector<ModelRow> rows = {
      {"intact (no damage)", [](const LaidOutFile& file, DamagedFile&, std::mt19937_64&) { return file; }, 480},
      {"512 B zeroed x1", Sectors(512, 1, 0)},     {"512 B zeroed x3", Sectors(512, 3, 0)},
      {"512 B zeroed x10", Sectors(512, 10, 0)},   {"4 KiB zeroed x1", Sectors(4096, 1, 0)},
      {"4 KiB zeroed x3", Sectors(4096, 3, 0)},    {"512 B random x1", Sectors(512, 1, 1)},
      {"512 B random x3", Sectors(512, 3, 1)},     {"512 B random x10", Sectors(512, 10, 1)},
      {"4 KiB random x1", Sectors(4096, 1, 1)},    {"4 KiB random x3", Sectors(4096, 3, 1)},
      {"512 B 0xAA x1", Sectors(512, 1, 2)},       {"512 B 0xAA x3", Sectors(512, 3, 2)},
      {"4 KiB 0xAA x1", Sectors(4096, 1, 2)},      {"4 KiB zeroed x10", Sectors(4096, 10, 0)},
      {"4 KiB random x10", Sectors(4096, 10, 1)},  {"512 B 0xAA x10", Sectors(512, 10, 2)},
      {"4 KiB 0xAA x3", Sectors(4096, 3, 2)},      {"4 KiB 0xAA x10", Sectors(4096, 10, 2)},
      {"1 bit flipped", Flips(1)},
      {"10 bits flipped", Flips(10)},              {"100 bits flipped", Flips(100)},
  };
  rows.push_back({"cut anywhere", [=](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    CutAt(damaged, any(random, damaged));
                    return file;
                  }});
  rows.push_back({"random tail", [](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    const std::size_t count = 1 + Below(random, std::min<std::size_t>(4096, damaged.bytes.size() - 21));
                    OverwriteWithNoise(damaged, damaged.bytes.size() - count, count, random());
                    return file;
                  }});
  rows.push_back({"1 byte appended", [](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    return InsertBytes(file, damaged, damaged.bytes.size(), Noise(random, 1));
                  }});
  rows.push_back({"512 B deleted", [=](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    return DeleteBytes(file, damaged, any(random, damaged), 512);
                  }});
  rows.push_back({"1 byte deleted", [=](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    return DeleteBytes(file, damaged, any(random, damaged), 1);
                  }});
  rows.push_back({"512 B doubled", [=](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    return DoubleBytes(file, damaged, any(random, damaged), 512);
                  }});
  rows.push_back({"512 B inserted", [=](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    return InsertBytes(file, damaged, any(random, damaged), Noise(random, 512));
                  }});
  rows.push_back({"foreign notes pasted", [=](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    const NotePlace& place = file.places[Below(random, file.places.size())];
                    OverwriteWithBytes(damaged, static_cast<std::size_t>(place.offset), ForeignBytes(random, 2000, true));
                    return file;
                  }});
  rows.push_back({"foreign 4 KiB cluster", [](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    OverwriteWithBytes(damaged, SectorOffset(random, damaged.bytes.size(), 4096),
                                       ForeignBytes(random, 4096, false));
                    return file;
                  }});
  rows.push_back({"signature overwritten", [](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    OverwriteWithNoise(damaged, 0, SignatureSize, random());
                    return file;
                  }});
  rows.push_back({"first 512 B zeroed", [](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64&) {
                    OverwriteWithZeros(damaged, 0, 512);
                    return file;
                  }});
  rows.push_back({"2-4 damages at once", [](const LaidOutFile& file, DamagedFile& damaged, std::mt19937_64& random) {
                    const Model kinds[] = {Sectors(512, 1, 0), Sectors(512, 1, 1), Sectors(512, 1, 2),
                                           Sectors(4096, 1, 0), Sectors(4096, 1, 1), Flips(1)};
                    const std::size_t count = 2 + Below(random, 3);
                    for (std::size_t i = 0; i < count; ++i) kinds[Below(random, 6)](file, damaged, random);
                    return file;
                  }});
  return rows;
}

// Where "dump=DIRECTORY" writes the original and the damaged file of each run
// shown by "why", as NAME-SEED.original.lmn and NAME-SEED.lmn.
std::string dumpDirectory;
// Where "fills=3" fills the headers only as the damage set first did (zeros,
// a pattern, leftovers), for figures comparable with those of that time.
std::uint64_t fillCount = 5;
// Where "only=TEXT" runs just the models whose name holds TEXT.
std::string onlyModels;

void DumpRun(const char* row, std::uint64_t seed, const std::string& original, const std::string& damaged) {
  std::string name = dumpDirectory + "/";
  for (const char* c = row; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  name += '-';
  name += std::to_string(seed);
  std::ofstream(name + ".original.lmn", std::ios::binary) << original;
  std::ofstream(name + ".lmn", std::ios::binary) << damaged;
}

// True when the file header of bytes is a notes file's of a version converted.
bool HeaderIntact(const std::string& bytes) {
  const NoteWalk walk = BeginNoteWalk(MemoryByteReader(bytes), false);
  return walk.end == WalkEnd::Walking || walk.end == WalkEnd::AtEnd;
}

// Set by "causes": the lost untouched notes are counted by cause.
bool showCauses = false;
// Set by "items": the run of that seed of the rows whose name holds
// itemsRow has its items listed where they are not the original's notes.
bool showItems = false;
std::string itemsRow;

const char* const DamageKindNames[] = {"cut in header", "blocks past end", "cut in text", "text past end",
                                       "blocks into note", "text into note", "text short of note",
                                       "blocks miscounted", "noisy text end", "skipped"};

// What the walk made of the bytes of each untouched note of moved it does not
// bring out whole: the item that holds its first byte (skipped bytes; a note
// before it, intact or damaged, that runs over it; the note itself at its
// place, damaged or with another end), with whether the notes either side of
// it were touched and whether it is empty. Counted into causes by name.
void CountLossCauses(const LaidOutFile& moved, const DamagedFile& damaged, const SalvageScore& score,
                     std::map<std::string, long>& causes) {
  if (score.untouchedWhole == score.untouchedNotes) return;
  struct Seen {
    SalvageItemKind kind;
    std::int64_t offset, end;
    DamageKind finding;
    std::string title, text;
  };
  std::vector<Seen> items;
  Salvage salvage = BeginSalvage(MemoryByteReader(damaged.bytes));
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    items.push_back({item.kind, item.offset, item.end, item.finding.kind, std::string(NoteTitle(item.header)),
                     std::string(item.text)});
  }
  const auto touched = [&](std::size_t index) {
    const NotePlace& place = moved.places[index];
    for (const DamagedSpan& span : damaged.spans) {
      if (place.offset < span.end && span.offset < place.end) return true;
    }
    return false;
  };
  std::set<std::int64_t> swallowers;
  for (std::size_t index = 0; index < moved.places.size(); ++index) {
    const NotePlace& place = moved.places[index];
    if (touched(index) || place.offset >= static_cast<std::int64_t>(damaged.bytes.size())) continue;
    const auto wholeAt = [&](std::int64_t offset, std::int64_t end) {
      for (const Seen& seen : items) {
        if (seen.kind == SalvageItemKind::IntactNote && seen.offset == offset && seen.end == end &&
            seen.title == place.note.title && seen.text == place.note.text) {
          return true;
        }
      }
      return false;
    };
    if (wholeAt(place.offset, place.end) || (place.copyOffset >= 0 && wholeAt(place.copyOffset, place.copyEnd))) continue;
    std::string cause = "no item";
    for (const Seen& seen : items) {
      if (seen.offset > place.offset || seen.end <= place.offset) continue;
      if (seen.kind == SalvageItemKind::SkippedBytes) {
        cause = "in skipped bytes";
      } else if (seen.offset < place.offset) {
        if (seen.kind == SalvageItemKind::IntactNote && swallowers.insert(seen.offset).second) {
          bool atStart = false;
          for (const NotePlace& other : moved.places) atStart = atStart || other.offset == seen.offset;
          std::printf("    %s: intact note %lld to %lld (%lld bytes, %s) over untouched notes%s\n", damaged.name.c_str(),
                      static_cast<long long>(seen.offset), static_cast<long long>(seen.end),
                      static_cast<long long>(seen.end - seen.offset), atStart ? "a note's start" : "no note's start",
                      salvage.chainTrusted ? ", chain trusted" : "");
        }
        cause = seen.kind == SalvageItemKind::IntactNote ? "inside an intact note before it"
                                                         : std::string("inside a damaged note before it (") +
                                                               DamageKindNames[static_cast<int>(seen.finding)] + ")";
      } else {
        cause = seen.kind == SalvageItemKind::IntactNote ? "intact at its place, another end"
                                                         : std::string("damaged at its place (") +
                                                               DamageKindNames[static_cast<int>(seen.finding)] + ")";
      }
    }
    const bool before = index > 0 && touched(index - 1);
    const bool after = index + 1 < moved.places.size() && touched(index + 1);
    cause += before ? (after ? ", between touched notes" : ", after a touched note")
                    : (after ? ", before a touched note" : ", no touched neighbour");
    if (place.note.title.empty() && place.note.text.empty()) cause += ", empty";
    causes[cause] += 1;
  }
}

// The items of the walk over damaged that are not an original note whole
// at its place (moved's), each with the items either side of it.
void ListItems(const LaidOutFile& moved, const DamagedFile& damaged) {
  struct Seen {
    SalvageItemKind kind;
    std::int64_t offset, end;
    std::string title;
    bool original;
  };
  std::map<std::int64_t, std::int64_t> ends;
  for (const NotePlace& place : moved.places) ends[place.offset] = place.end;
  std::vector<Seen> items;
  Salvage salvage = BeginSalvage(MemoryByteReader(damaged.bytes));
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    const auto end = ends.find(item.offset);
    const bool original =
        item.kind == SalvageItemKind::IntactNote && end != ends.end() && end->second == item.end;
    items.push_back({item.kind, item.offset, item.end, std::string(NoteTitle(item.header)).substr(0, 24), original});
  }
  std::printf("  %s\n", damaged.name.c_str());
  const char* kinds[] = {"intact", "damaged", "skipped"};
  for (std::size_t index = 0; index < items.size(); ++index) {
    const bool near = !items[index].original || (index > 0 && !items[index - 1].original) ||
                      (index + 1 < items.size() && !items[index + 1].original);
    if (!near) continue;
    const Seen& seen = items[index];
    const auto end = ends.find(seen.offset);
    std::printf("    %-8s %9lld to %9lld%s  '%s'\n", kinds[static_cast<int>(seen.kind)],
                static_cast<long long>(seen.offset), static_cast<long long>(seen.end),
                end == ends.end() ? " (no note's start)" : (end->second == seen.end ? "" : " (a note's start)"),
                seen.title.c_str());
  }
}

void MeasureModels(std::uint64_t firstSeed) {
  const std::size_t sizes[] = {1, 13, 60, 150, 400, 1000, 5000};
  const HeaderFill fills[] = {HeaderFill::Zeros, HeaderFill::Pattern, HeaderFill::Leftovers, HeaderFill::Constant,
                              HeaderFill::Random};
  for (const ModelRow& row : Models()) {
    if (std::string(row.name).find(onlyModels) == std::string::npos) continue;
    ModelTally tally;
    std::map<std::string, long> causes;
    for (std::uint64_t seed = firstSeed; seed < firstSeed + static_cast<std::uint64_t>(row.runs); ++seed) {
      BenchRandom notes(seed);
      const std::size_t count = sizes[seed % 7];
      const LaidOutFile file = LayOutNotesFile(20, ModelNotes(notes, count), fills[(seed / 7) % fillCount]);
      std::mt19937_64 random(seed * 7919 + 17);
      DamagedFile damaged = Undamaged(file);
      const LaidOutFile moved = row.model(file, damaged, random);
      if (damaged.bytes.size() < NotesFileHeaderSize) continue;
      SalvageScore score = ScoreSalvage(moved, damaged);
      if (showCauses) CountLossCauses(moved, damaged, score, causes);
      if (showItems && std::string(row.name).find(itemsRow) != std::string::npos) ListItems(moved, damaged);
      int plain = PlainWalkWhole(moved, damaged);
      if (!HeaderIntact(damaged.bytes)) {
        plain = 0;  // the conversion refuses the file
        if (!NotesFollowDamagedHeader(MemoryByteReader(damaged.bytes))) {
          score.untouchedWhole = 0;  // and so does a salvage that finds no note after it
          score.touchedMarked = 0;
          score.problems.push_back("refused");
        }
      }
      if (showProblems && (!score.problems.empty() || score.untouchedWhole < plain)) {
        if (!dumpDirectory.empty()) DumpRun(row.name, seed, file.bytes, damaged.bytes);
        std::printf("  %s seed %llu (%zu notes): %s;", row.name, static_cast<unsigned long long>(seed), count,
                    damaged.name.c_str());
        for (std::size_t i = 0; i < score.problems.size() && i < 6; ++i) std::printf(" %s;", score.problems[i].c_str());
        if (score.untouchedWhole < plain) std::printf(" plain walk %d whole, salvage %d;", plain, score.untouchedWhole);
        std::printf("\n");
      }
      tally.runs += 1;
      tally.untouched += score.untouchedNotes;
      tally.whole += score.untouchedWhole;
      tally.plainWhole += plain;
      tally.touched += score.touchedNotes;
      tally.marked += score.touchedMarked;
      tally.falseWhole += score.falseWhole;
      tally.falseMarked += score.falseNotes - score.falseWhole;
      tally.disagree += score.accountingHolds ? 0 : 1;
      tally.belowPlain += score.untouchedWhole < plain ? 1 : 0;
      // A check that finds the file intact where the notes as converted are not the original's.
      const bool passed = ChecksIntact(damaged.bytes);
      const std::vector<std::string> converted = ConvertedNotes(damaged.bytes);
      const std::vector<std::string> original = ConvertedNotes(file.bytes);
      if (passed && converted != original) {
        tally.passedCheck += 1;
        // Of them, those where a title was erased: a note untitled where the original's has a title.
        bool erased = false;
        for (std::size_t note = 0; note < converted.size() && note < original.size(); ++note) {
          erased = erased || (converted[note].front() == '\0' && original[note].front() != '\0');
        }
        tally.titlesErased += erased ? 1 : 0;
        if (showProblems) {
          std::printf("  %s seed %llu (%zu notes, fill %d): %s; checked intact, notes changed%s\n", row.name,
                      static_cast<unsigned long long>(seed), count, static_cast<int>(fills[(seed / 7) % fillCount]),
                      damaged.name.c_str(), erased ? ", titles erased" : "");
        }
      }
      // An undamaged archive that does not check as intact is a false alarm.
      if (!passed && damaged.bytes == file.bytes) {
        tally.falseAlarms += 1;
        if (showProblems) std::printf("  %s seed %llu: undamaged, not checked intact\n", row.name, static_cast<unsigned long long>(seed));
      }
    }
    std::printf("%-22s runs %3ld  untouched whole %7ld of %7ld (%8.4f%%)  plain walk %7ld (%8.4f%%)  "
                "touched marked %5ld of %5ld  false whole %3ld  false marked %3ld  counts disagree %ld  "
                "below plain %ld  damage checked intact %ld (titles erased %ld)  intact not checked so %ld\n",
                row.name, tally.runs, tally.whole, tally.untouched,
                tally.untouched ? 100.0 * tally.whole / tally.untouched : 100.0, tally.plainWhole,
                tally.untouched ? 100.0 * tally.plainWhole / tally.untouched : 100.0, tally.marked, tally.touched,
                tally.falseWhole, tally.falseMarked, tally.disagree, tally.belowPlain, tally.passedCheck,
                tally.titlesErased, tally.falseAlarms);
    for (const auto& [cause, count] : causes) std::printf("    lost %5ld: %s\n", count, cause.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "models") {
    std::uint64_t firstSeed = 1000;
    for (int arg = 2; arg < argc; ++arg) {
      if (std::string(argv[arg]) == "why") {
        showProblems = true;
      } else if (std::string(argv[arg]) == "fills=3") {
        fillCount = 3;
      } else if (std::string(argv[arg]).rfind("only=", 0) == 0) {
        onlyModels = std::string(argv[arg]).substr(5);
      } else if (std::string(argv[arg]).rfind("dump=", 0) == 0) {
        showProblems = true;
        dumpDirectory = std::string(argv[arg]).substr(5);
      } else if (std::string(argv[arg]) == "causes") {
        showCauses = true;
      } else if (std::string(argv[arg]) == "items" && arg + 1 < argc) {
        showItems = true;
        itemsRow = argv[++arg];
      } else {
        firstSeed = std::stoull(argv[arg]);
      }
    }
    MeasureModels(firstSeed);
    return 0;
  }
  // "damage_figures noise" measures the long runs of noise alone.
  bool noiseOnly = false;
  for (int arg = 1; arg < argc; ++arg) {
    noiseOnly = noiseOnly || std::string(argv[arg]) == "noise";
    showProblems = showProblems || std::string(argv[arg]) == "why";
    if (std::string(argv[arg]) != "noise" && std::string(argv[arg]) != "why") onlySets = argv[arg];
  }
  // Notes of benchmark shape, smaller: prose with line breaks, some extra blocks.
  BenchRandom random(5);
  const std::vector<NoteFixture> notes = MixedNotes(random, 60, 3000);
  if (!noiseOnly) {
    Measure("mixed test notes", LayOutNotesFile(20, DamageTestNotes()), true);
    Measure("bench-shaped notes", LayOutNotesFile(20, notes), false);
    Measure("mixed, zeros in header", LayOutNotesFile(20, DamageTestNotes(), HeaderFill::Zeros), true);
    Measure("bench, zeros in header", LayOutNotesFile(20, notes, HeaderFill::Zeros), false);
    Measure("mixed, leftover title", LayOutNotesFile(20, DamageTestNotes(), HeaderFill::Leftovers), true);
    Measure("bench, leftover title", LayOutNotesFile(20, notes, HeaderFill::Leftovers), false);
  }
  const std::vector<NoteFixture> many = MixedNotes(random, 3000, 3000);
  MeasureLongNoise("3000 bench-shaped", LayOutNotesFile(20, many));
  MeasureLongNoise("3000, zeros in header", LayOutNotesFile(20, many, HeaderFill::Zeros));
  return 0;
}
