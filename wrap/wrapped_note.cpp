#include "wrap/wrapped_note.h"

void EmitLine(OutputFile& output, std::string_view pending, bool trim) {
  if (trim) {
    const std::size_t first = pending.find_first_not_of(' ');
    pending.remove_prefix(first == std::string_view::npos ? pending.size() : first);
  }
  WriteOutput(output, pending);
  WriteOutputLineEnd(output);
}

void WriteWrappedNote(OutputFile& output, std::string_view title, std::string_view text) {
  WriteOutput(output, title);
  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);

  // The pending line is always the run of text from start to index, so it is
  // never copied: it is written straight from the text.
  std::size_t start = 0;
  std::size_t index = 0;
  bool afterBreak = true;
  const std::size_t length = text.size();
  while (index < length) {
    if (text[index] == '\r') {
      // The carriage return and the byte after it, unread, end the paragraph.
      EmitLine(output, text.substr(start, index - start), !afterBreak);
      index += 2;
      start = index;
      afterBreak = true;
      continue;
    }
    const std::size_t held = index + 1 - start;
    if ((held >= SoftLineWidth && text[index] == ' ') || held >= HardLineWidth) {
      EmitLine(output, text.substr(start, held), !afterBreak);
      afterBreak = false;
      start = index + 1;
    }
    index += 1;
  }
  if (start < length) EmitLine(output, text.substr(start), !afterBreak);

  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);
}
