#include "converter/plain_note.h"

void WritePlainNote(OutputFile& output, std::string_view title, std::string_view text) {
  WriteOutput(output, title);
  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);
  WriteOutput(output, text);
  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);
}
