// lmnplain: converts a notes file into a text file, each note copied as stored.
#include "converter/conversion_run.h"
#include "converter/plain_note.h"

int main(int argc, char** argv) {
  const ConverterProfile profile{"LMN to ASCII File Converter v1.0", WritePlainNote, "lmnplain",
                                 "Each note is copied as stored: its title, an empty line, its text with its\n"
                                 "own line breaks, and empty lines between notes.\n",
                                 WritePlainNoteBody, true};
  RunConversion(profile, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
