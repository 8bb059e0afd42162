// Writes a large notes file for the benchmarks, note by note, from a seed.
//   make_notes OUTPUT mixed SIZE_MIB SEED [EVERY]
//                                          notes of mixed sizes until the file holds SIZE_MIB MiB,
//                                          one letter in EVERY (200) an 8-bit one
//   make_notes OUTPUT short COUNT SEED      COUNT short notes
//   make_notes OUTPUT views SIZE_MIB SEED   no notes: 'x' x 130 and a zero, again and
//                                          again, where every offset reads as a start
//                                          whose chain fits (the salvage search's worst case)
// Prints the number of notes and the file's size.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_notes.h"
#include "testkit/notes_builder.h"

namespace {

constexpr std::uint8_t BenchVersion = 20;
constexpr std::size_t MiB = 1024 * 1024;
bool Put(std::FILE* file, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// A title of up to 130 bytes and its zero, repeated: every header read from
// it has a title and counts of 'x' (a 30840-byte text after 120 extra blocks).
std::string ViewsRun() {
  std::string run;
  while (run.size() < 64 * 1024) run += std::string(130, 'x') + '\0';
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const bool views = argc == 5 && std::strcmp(argv[2], "views") == 0;
  const bool mixed = (argc == 5 || argc == 6) && std::strcmp(argv[2], "mixed") == 0;
  const std::size_t eightBitEvery = argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 200;
  if ((argc != 5 && !mixed) || (!mixed && std::strcmp(argv[2], "short") != 0 && !views) || eightBitEvery == 0) {
    std::fprintf(stderr,
                 "usage: make_notes OUTPUT mixed SIZE_MIB SEED [EVERY] | make_notes OUTPUT views SIZE_MIB SEED | "
                 "make_notes OUTPUT short COUNT SEED\n");
    return 2;
  }
  const std::size_t amount = std::strtoull(argv[3], nullptr, 10);
  BenchRandom random(std::strtoull(argv[4], nullptr, 10));

  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::string header = NotesFileHeaderBytes(BenchVersion);
  bool ok = Put(file, header);
  std::size_t size = header.size();
  std::size_t notes = 0;
  const std::string run = views ? ViewsRun() : std::string();
  while (ok && views && size < amount * MiB) {
    const std::string bytes = run.substr(0, std::min(run.size(), amount * MiB - size));
    ok = Put(file, bytes);
    size += bytes.size();
  }
  while (ok && !views && (mixed ? size < amount * MiB : notes < amount)) {
    notes += 1;
    const std::string bytes = NoteBytes(mixed ? MixedNote(random, notes, eightBitEvery) : ShortNote(random, notes));
    ok = Put(file, bytes);
    size += bytes.size();
  }
  if (std::fclose(file) != 0 || !ok) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%zu notes, %zu bytes\n", notes, size);
  return 0;
}
