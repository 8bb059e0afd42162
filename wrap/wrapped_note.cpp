#include "wrap/wrapped_note.h"

#include <algorithm>
#include <cstring>

namespace {

// Position of the first byte equal to wanted in text[from, to), or to.
std::size_t Find(std::string_view text, char wanted, std::size_t from, std::size_t to) {
  if (from >= to) return to;
  const void* found = std::memchr(text.data() + from, wanted, to - from);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : to;
}

}  // namespace

void EmitLine(OutputFile& output, std::string_view pending, bool trim) {
  if (trim) {
    const std::size_t first = pending.find_first_not_of(' ');
    pending.remove_prefix(first == std::string_view::npos ? pending.size() : first);
  }
  WriteOutputLine(output, pending);
}

void WriteWrappedNote(OutputFile& output, std::string_view title, std::string_view text) {
  WriteOutputLine(output, title);
  WriteOutputLineEnd(output);

  // The pending line is always the run of text from start on, so it is never
  // copied: it is written straight from the text. Each line is found whole:
  // it ends at the next carriage return, or after the first blank from its
  // 60th byte on, or after its 100th byte, whichever comes first.
  const std::size_t length = text.size();
  std::size_t start = 0;
  bool afterBreak = true;
  std::size_t carriageReturn = Find(text, '\r', 0, length);
  while (start < length) {
    if (carriageReturn < start) carriageReturn = Find(text, '\r', start, length);
    const std::size_t window = std::min(start + HardLineWidth, length);
    const std::size_t blank = Find(text, ' ', std::min(start + SoftLineWidth - 1, window), window);
    if (carriageReturn < window && carriageReturn <= blank) {
      // The carriage return and the byte after it, unread, end the paragraph.
      EmitLine(output, text.substr(start, carriageReturn - start), !afterBreak);
      start = carriageReturn + 2;
      afterBreak = true;
    } else if (blank < window || window == start + HardLineWidth) {
      // A blank from the 60th byte on ends the line after it; without one the
      // line is cut after its 100th byte.
      const std::size_t end = blank < window ? blank + 1 : window;
      EmitLine(output, text.substr(start, end - start), !afterBreak);
      start = end;
      afterBreak = false;
    } else {
      // The rest of the text, shorter than a line and without a break.
      EmitLine(output, text.substr(start), !afterBreak);
      start = length;
    }
  }

  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);
}
