// The salvage walk measured on the damage test set: of the notes the damage
// did not touch, the share that came out whole; the notes reported where the
// original has none; whether every byte was accounted for. For one damaged
// region, for several, and for files cut at every offset. Each set twice:
// with a pattern in the header bytes no converter interprets, then with
// zeros there, as many archives have.
// Last, long runs of noise over an archive of thousands of notes.
//   damage_figures [noise] [why] [SET]
// With why, each file where something went wrong is named, with what; with
// SET, only the sets whose name holds it are measured.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_notes.h"
#include "notesfile/notes_format.h"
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

}  // namespace

int main(int argc, char** argv) {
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
