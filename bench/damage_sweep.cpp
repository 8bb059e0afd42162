// The salvage walk against one damage at a time, placed at every offset of
// small archives, not only where the damage test set puts it: runs of zeros
// of many lengths from every byte, runs of noise from every third byte, text
// lengths changed by -400 to +400 and to a few large values, extra-block
// counts changed, headers replaced by another note's text. For each archive
// and filling of the header bytes nothing interprets: the files, those with
// a note reported where the original has none, those where a note the damage
// did not touch came out other than whole, and accounting failures.
//   damage_sweep [why]
// With why, each file where something went wrong is named, with what.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "notesfile/notes_format.h"
#include "testkit/damaged_files.h"

namespace {

struct Archive {
  std::string name;
  LaidOutFile file;
};

struct Counts {
  long files = 0, falseNotes = 0, lostUntouched = 0, accountingFailures = 0;
};

void Add(Counts& total, const Counts& counts) {
  total.files += counts.files;
  total.falseNotes += counts.falseNotes;
  total.lostUntouched += counts.lostUntouched;
  total.accountingFailures += counts.accountingFailures;
}

void Print(const std::string& name, const Counts& counts) {
  std::printf("%-32s files %8ld  with a false note %5ld  losing an untouched note %6ld  accounting failures %ld\n",
              name.c_str(), counts.files, counts.falseNotes, counts.lostUntouched, counts.accountingFailures);
  std::fflush(stdout);
}

// Notes of odd shape: titles of 0, 1, 120 and 130 bytes, zeros in texts,
// extra blocks, empty notes in a row, one of them without a title.
std::vector<NoteFixture> OddNotes() {
  std::string long120 = "Title of a hundred and twenty bytes: ";
  long120.resize(120, 'x');
  std::string long130 = "A title of exactly one hundred and thirty bytes, up to the byte before the text length";
  long130.resize(130, '.');
  const std::string prose = "Some plain text of a note, with a line break\r\nand a second line of words.";
  return {{"First", "Opening note text.\r\n", 0, {}},
          {"", "A note without a title but with text.", 0, {}},
          {"Z", "One-byte title note.", 0, {}},
          {long120, prose, 0, {}},
          {long130, prose + " Thirty.", 0, {}},
          {"Zero inside", std::string("before\0after the zero byte", 26), 0, {}},
          {"Zeros after", std::string("text then zeros\0\0\0\0\0\0\0\0", 23), 2, {}},
          {"Blocks one", prose, 1, {}},
          {"Blocks three", prose, 3, {}},
          {"Empty A", "", 0, {}},
          {"Empty B", "", 0, {}},
          {"", "", 0, {}},
          {"Empty C", "", 0, {}},
          {std::string(120, 'T'), "After empties.", 0, {}},
          {"", "", 1, {}},
          {"Last", "The end.\r\n", 0, {}}};
}

// Every damage of one kind at every place, as functions that make the file.
std::vector<std::function<DamagedFile()>> Damages(const LaidOutFile& file) {
  std::vector<std::function<DamagedFile()>> damages;
  const std::size_t size = file.bytes.size();
  for (std::size_t run : {1, 2, 4, 8, 16, 64, 100, 126, 127, 128, 129, 130, 131, 132, 133, 140, 200, 248, 249, 250,
                          255, 256, 257, 258, 300, 400, 600}) {
    for (std::size_t offset = NotesFileHeaderSize; offset + 1 < size; ++offset) {
      damages.push_back([&file, offset, run] {
        DamagedFile damaged = Undamaged(file);
        OverwriteWithZeros(damaged, offset, run);
        return damaged;
      });
    }
  }
  for (std::size_t run : {16, 100, 131, 257, 400}) {
    for (std::size_t offset = NotesFileHeaderSize; offset + 1 < size; offset += 3) {
      damages.push_back([&file, offset, run] {
        DamagedFile damaged = Undamaged(file);
        OverwriteWithNoise(damaged, offset, run, offset * 7 + run);
        return damaged;
      });
    }
  }
  for (const NotePlace& place : file.places) {
    const long length = place.end - place.textStart;
    std::vector<long> lengths = {65535, 30000, 4096, 1024, 512, 256};
    for (long delta = -400; delta <= 400; ++delta) lengths.push_back(length + delta);
    for (long changed : lengths) {
      if (changed == length || changed < 0) continue;
      damages.push_back([&file, &place, changed] {
        DamagedFile damaged = Undamaged(file);
        ChangeTextLength(damaged, place, static_cast<std::uint16_t>(changed));
        return damaged;
      });
    }
    for (int count : {0, 1, 2, 3, 4, 5, 8, 255}) {
      if (count == place.note.extraBlocks) continue;
      damages.push_back([&file, &place, count] {
        DamagedFile damaged = Undamaged(file);
        ChangeExtraBlockCount(damaged, place, static_cast<std::uint8_t>(count));
        return damaged;
      });
    }
    for (const NotePlace& other : file.places) {
      if (&other == &place) continue;
      damages.push_back([&file, &place, &other] {
        DamagedFile damaged = Undamaged(file);
        HeaderFromText(damaged, place, other);
        return damaged;
      });
    }
  }
  return damages;
}

// Scores every damage of archive on all cores; names the bad files with why.
Counts Sweep(const Archive& archive, bool why) {
  const std::vector<std::function<DamagedFile()>> damages = Damages(archive.file);
  std::atomic<std::size_t> nextDamage{0};
  std::mutex lock;
  Counts counts;
  auto work = [&] {
    Counts mine;
    for (std::size_t index = nextDamage++; index < damages.size(); index = nextDamage++) {
      const DamagedFile damaged = damages[index]();
      const SalvageScore score = ScoreSalvage(archive.file, damaged);
      mine.files += 1;
      mine.falseNotes += score.falseNotes > 0 ? 1 : 0;
      mine.lostUntouched += score.untouchedWhole != score.untouchedNotes ? 1 : 0;
      mine.accountingFailures += score.accountingHolds ? 0 : 1;
      if (why && (score.falseNotes > 0 || score.untouchedWhole != score.untouchedNotes || !score.accountingHolds)) {
        std::string line = "  " + archive.name + ", " + damaged.name + ":";
        for (const std::string& problem : score.problems) line += " " + problem + ";";
        const std::lock_guard<std::mutex> hold(lock);
        std::printf("%s\n", line.c_str());
      }
    }
    const std::lock_guard<std::mutex> hold(lock);
    Add(counts, mine);
  };
  std::vector<std::thread> workers;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned worker = 0; worker < cores; ++worker) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  const bool why = argc > 1 && std::string(argv[1]) == "why";
  const char* fillNames[] = {"pattern", "zeros", "leftover title", "0xAA", "random"};
  const HeaderFill fills[] = {HeaderFill::Pattern, HeaderFill::Zeros, HeaderFill::Leftovers, HeaderFill::Constant,
                              HeaderFill::Random};
  std::vector<Archive> archives;
  for (int fill = 0; fill < 5; ++fill) {
    archives.push_back({std::string("mixed test notes, ") + fillNames[fill], LayOutNotesFile(20, DamageTestNotes(), fills[fill])});
    archives.push_back({std::string("long lines, ") + fillNames[fill], LayOutNotesFile(20, LongLineNotes(), fills[fill])});
    archives.push_back({std::string("odd shapes, ") + fillNames[fill], LayOutNotesFile(20, OddNotes(), fills[fill])});
  }
  Counts total;
  for (const Archive& archive : archives) {
    const Counts counts = Sweep(archive, why);
    Print(archive.name, counts);
    Add(total, counts);
  }
  Print("all", total);
  return 0;
}
