// Writes the seed corpus of the fuzz targets: make_corpus DIRECTORY, which
// gets note_walk/, wrapped_note/ and salvage/ with one small file per seed.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "notesfile/notes_format.h"
#include "testkit/damaged_files.h"
#include "testkit/notes_builder.h"

namespace {

// False when the file cannot be opened, written in full or closed. fclose comes first in the
// condition so that the file is closed even after a short write, and its result counts because
// buffered bytes may only reach the disk then.
bool WriteSeed(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

std::vector<std::pair<std::string, std::string>> NoteWalkSeeds() {
  const NoteFixture shopping{"Shopping", "eggs\r\nmilk", 0, {}};
  const NoteFixture blocks{"Two blocks",
                           "A paragraph after the blocks that is long enough to be wrapped: it runs on past "
                           "the soft width and ends\r\nbefore a second one.",
                           2, {}};
  const NoteFixture empty{"Empty", "", 1, {}};
  // The explicit length of 12 keeps the zero and what follows it; built from the literal alone,
  // the string would stop at "kept".
  const NoteFixture zero{"Zero inside", std::string("kept\0dropped", 12), 0, {}};
  const std::string three = NotesFileBytes(20, {shopping, blocks, zero});
  // The seed that ends inside a block is 21 + 2 * 257 + 10 + 300 = 845 bytes long: the file
  // header, both note headers, the ten bytes of the first text and 300 of the 582 bytes of the
  // empty note's block. Version 16 lies between the two convertible ones and is neither.
  return {
      {"header-alone", NotesFileHeaderBytes(20)},
      {"one-note", NotesFileBytes(15, {shopping})},
      {"three-notes", three},
      {"cut-in-a-text", three.substr(0, three.size() - 3)},
      {"empty-note-blocks-past-the-end", NotesFileBytes(20, {shopping, empty}).substr(0, NotesFileHeaderSize + NoteHeaderSize * 2 + 10 + 300)},
      {"declared-too-long", NotesFileBytes(20, {{"Liar", "short", 0, std::uint16_t{500}}})},
      {"old-version", NotesFileBytes(16, {shopping})},
  };
}

// The seeds reach the different ways a line can end. In "blank-runs" the first blank after 59
// letters is the 60th byte and ends the line, which leaves three blanks before the carriage
// return.
std::vector<std::pair<std::string, std::string>> WrappedNoteSeeds() {
  return {
      {"paragraphs", "    An indented first line that runs on well past the soft width of sixty bytes, "
                     "and then some more.\r\n\r\nA second paragraph.\r\n"},
      {"no-blanks", std::string(250, 'x')},
      {"blank-runs", std::string(59, 'a') + "    \r\nnext" + std::string(70, ' ') + "end"},
      {"lone-returns", "ab\rcd\r\r\n\n\tend\r"},
  };
}

// Damaged files of a dozen notes, one of each kind of damage; with fill in
// the header bytes no converter interprets, each name after prefix.
void AddSalvageSeeds(std::vector<std::pair<std::string, std::string>>& seeds, HeaderFill fill,
                     const std::string& prefix) {
  // Each damage below starts again from this layout, so the offsets in middle stay right and no
  // seed inherits another's damage.
  const LaidOutFile file = LayOutNotesFile(20, DamageTestNotes(), fill);
  const NotePlace& middle = file.places[file.places.size() / 2];
  seeds.push_back({prefix + "intact", file.bytes});
  DamagedFile cut = Undamaged(file);
  CutAt(cut, static_cast<std::size_t>(middle.textStart + 5));
  seeds.push_back({prefix + "cut-in-a-text", cut.bytes});
  DamagedFile zeros = Undamaged(file);
  // Covers bytes 120 to 519 of the note, which takes in the text length at 131 and the block count
  // at 248 and runs on past the 257-byte header.
  OverwriteWithZeros(zeros, static_cast<std::size_t>(middle.offset + 120), 400);
  seeds.push_back({prefix + "zeros-over-a-header", zeros.bytes});
  DamagedFile noise = Undamaged(file);
  // Stops at byte 100, short of the text length at 131, so that field survives.
  OverwriteWithNoise(noise, static_cast<std::size_t>(middle.offset), 100, 1);
  seeds.push_back({prefix + "noise-over-a-header", noise.bytes});
  DamagedFile length = Undamaged(file);
  ChangeTextLength(length, middle, 3000);
  seeds.push_back({prefix + "text-length-changed", length.bytes});
  DamagedFile header = Undamaged(file);
  HeaderFromText(header, middle, file.places[3]);
  seeds.push_back({prefix + "header-of-text", header.bytes});
  const DamagedFile several = SeveralRegionDamage(file, 1, 3).front();
  seeds.push_back({prefix + "several-regions", several.bytes});
}

std::vector<std::pair<std::string, std::string>> SalvageSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  // The prefix keeps the two sets apart: both go to one directory, where equal names would
  // overwrite each other.
  AddSalvageSeeds(seeds, HeaderFill::Pattern, "");
  // Zeros there make headers read a few bytes off look like small notes.
  AddSalvageSeeds(seeds, HeaderFill::Zeros, "zeros-");
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIRECTORY\n");
    return 2;
  }
  const std::string directory = argv[1];
  for (const auto& [name, bytes] : NoteWalkSeeds()) {
    // The subdirectories must already exist, since opening a file does not create them. The first
    // failure ends the run and leaves the seeds written so far.
    if (!WriteSeed(directory + "/note_walk/" + name, bytes)) {
      std::perror(name.c_str());
      return 1;
    }
  }
  for (const auto& [name, bytes] : WrappedNoteSeeds()) {
    if (!WriteSeed(directory + "/wrapped_note/" + name, bytes)) {
      std::perror(name.c_str());
      return 1;
    }
  }
  for (const auto& [name, bytes] : SalvageSeeds()) {
    if (!WriteSeed(directory + "/salvage/" + name, bytes)) {
      std::perror(name.c_str());
      return 1;
    }
  }
  return 0;
}
