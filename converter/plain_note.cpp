/*
 * Builds the note block around WritePlainNoteBody, so a note's text is written the same with or
 * without its title.
 */
#include "converter/plain_note.h"

void WritePlainNote(OutputFile& output, std::string_view title, std::string_view text) {
  WriteOutputLine(output, title);
  WriteOutputLineEnd(output);
  WritePlainNoteBody(output, text);
  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);
}

void WritePlainNoteBody(OutputFile& output, std::string_view text) { WriteOutputLine(output, text); }
