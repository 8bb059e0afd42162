// Writes a bundled sample notes file: make_sample PATH for the sample,
// make_sample --damaged PATH for the damaged one; make_sample --syntax PATH
// writes the notes of Markdown, XML and JSON syntax that the tests import.
#include <cstdio>
#include <cstring>

#include "testkit/damaged_files.h"
#include "testkit/notes_builder.h"
#include "testkit/syntax_notes.h"

int main(int argc, char** argv) {
  const bool damaged = argc == 3 && std::strcmp(argv[1], "--damaged") == 0;
  const bool syntax = argc == 3 && std::strcmp(argv[1], "--syntax") == 0;
  if (argc != 2 && !damaged && !syntax) {
    std::fprintf(stderr, "usage: make_sample [--damaged | --syntax] PATH\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const std::string bytes = damaged  ? DamagedSample().bytes
                            : syntax ? NotesFileBytes(SampleVersion, SyntaxNotes())
                                     : NotesFileBytes(SampleVersion, SampleNotes());
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(path);
    return 1;
  }
  return 0;
}
