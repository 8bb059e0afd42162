// Damages one note of a notes file in place, for the salvage benchmark:
//   damage_note FILE
// Overwrites 300 bytes with noise from 100 bytes into the header of the note
// that starts nearest the middle of the file, which garbles its text length
// and extra-block count. Prints the note's number and offset.
#include <cstdio>
#include <random>

#include "platform/input_reader.h"
#include "notesfile/note_walk.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: damage_note FILE\n");
    return 2;
  }
  InputFile input;
  if (!IsOk(OpenInputFile(input, argv[1]))) {
    std::perror(argv[1]);
    return 1;
  }
  const ByteReader source = InputFileReader(input);
  NoteWalk walk = BeginNoteWalk(source, false);
  WalkedNote note;
  WalkedNote chosen;
  while (NextWalkedNote(walk, note) && note.layout.offset <= source.size / 2) chosen = note;
  CloseInputFile(input);
  if (chosen.number == 0) {
    std::fprintf(stderr, "damage_note: no note in the first half of %s\n", argv[1]);
    return 1;
  }
  std::FILE* file = std::fopen(argv[1], "r+b");
  unsigned char noise[300];
  std::mt19937 random(12);
  for (unsigned char& byte : noise) byte = static_cast<unsigned char>(random());
  const bool done = file != nullptr && std::fseek(file, static_cast<long>(chosen.layout.offset + 100), SEEK_SET) == 0 &&
                    std::fwrite(noise, 1, sizeof noise, file) == sizeof noise;
  if (file == nullptr || std::fclose(file) != 0 || !done) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("note %u at offset %lld\n", chosen.number, static_cast<long long>(chosen.layout.offset));
  return 0;
}
