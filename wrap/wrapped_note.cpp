#include "wrap/wrapped_note.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Position of the first carriage return in text[from, length), or length.
std::size_t FindCarriageReturn(std::string_view text, std::size_t from) {
  if (from >= text.size()) return text.size();
  const void* found = std::memchr(text.data() + from, '\r', text.size() - from);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
}

// Position of the first blank in text[from, to), or to. The windows are short
// (at most 41 bytes), so they are tested sixteen bytes at a time where the
// processor has the instructions, otherwise eight, in place of a call.
std::size_t FindBlank(const char* text, std::size_t from, std::size_t to) {
#if defined(__SSE2__)
  const __m128i blanks = _mm_set1_epi8(' ');
  while (from + 16 <= to) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
    const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks));
    if (found != 0) return from + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
    from += 16;
  }
#endif
  while (from + sizeof(std::uint64_t) <= to) {
    std::uint64_t word;
    std::memcpy(&word, text + from, sizeof word);
    const std::size_t blank = FirstBlankInWord(word, std::endian::native);
    if (blank < sizeof word) return from + blank;
    from += sizeof word;
  }
  while (from < to && text[from] != ' ') ++from;
  return from;
}

// EmitLine's work, inlined into the loop of WriteWrappedText: a call per
// line measured as a fifth of lmnwrap's main thread.
[[gnu::always_inline]] inline void WriteLine(OutputFile& output, std::string_view text, std::size_t start, std::size_t end,
                                             bool trim) {
  if (trim) {
    while (start < end && text[start] == ' ') ++start;
  }
  WriteOutputShortLine(output, text.data() + start, end - start, text.size() - start);
}

}  // namespace

std::size_t FirstBlankInWord(std::uint64_t word, std::endian order) {
  // A byte of word equal to a blank becomes zero; its top bit is then set
  // exactly where a byte is zero (no carry crosses bytes), so either end of
  // the word may be searched first.
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t diff = word ^ 0x2020202020202020ULL;
  const std::uint64_t zeros = ~(((diff & low7) + low7) | diff | low7);
  const int bit = order == std::endian::little ? std::countr_zero(zeros) : std::countl_zero(zeros);
  return static_cast<std::size_t>(bit / 8);
}

// Each line is found whole by searching for its carriage return and its
// blank: it ends at the next carriage return, or after the first blank
// from its 60th byte on, or after its 100th byte, whichever comes first.
void WriteWrappedText(OutputFile& output, std::string_view text) {
  // The pending line is always the run of text from start on, so it is never
  // copied: it is written straight from the text.
  const std::size_t length = text.size();
  std::size_t start = 0;
  bool afterBreak = true;
  std::size_t carriageReturn = FindCarriageReturn(text, 0);
  while (start < length) {
    if (carriageReturn < start) carriageReturn = FindCarriageReturn(text, start);
    // Most lines lie whole before the paragraph's carriage return: only the
    // blank (or the cut) decides where they end.
    while (start + HardLineWidth <= carriageReturn) {
      const std::size_t blank = FindBlank(text.data(), start + SoftLineWidth - 1, start + HardLineWidth);
      const std::size_t end = blank < start + HardLineWidth ? blank + 1 : start + HardLineWidth;
      WriteLine(output, text, start, end, !afterBreak);
      start = end;
      afterBreak = false;
    }
    if (start == length) break;
    const std::size_t window = std::min(start + HardLineWidth, length);
    const std::size_t blank = FindBlank(text.data(), std::min(start + SoftLineWidth - 1, window), window);
    if (carriageReturn < window && carriageReturn <= blank) {
      // The carriage return and the byte after it, unread, end the paragraph.
      WriteLine(output, text, start, carriageReturn, !afterBreak);
      start = carriageReturn + 2;
      afterBreak = true;
    } else if (blank < window || window == start + HardLineWidth) {
      // A blank from the 60th byte on ends the line after it; without one the
      // line is cut after its 100th byte.
      const std::size_t end = blank < window ? blank + 1 : window;
      WriteLine(output, text, start, end, !afterBreak);
      start = end;
      afterBreak = false;
    } else {
      // The rest of the text, shorter than a line and without a break.
      WriteLine(output, text, start, length, !afterBreak);
      start = length;
    }
  }
}

void EmitLine(OutputFile& output, std::string_view text, std::size_t start, std::size_t end, bool trim) {
  WriteLine(output, text, start, end, trim);
}

std::size_t WrappedNoteBound(std::size_t title, std::size_t text) {
  return title + 4 * OutputLineEnd.size() + text + OutputLineEnd.size() * (text / SoftLineWidth + 1);
}

void WriteWrappedNote(OutputFile& output, std::string_view title, std::string_view text) {
  WriteOutputLine(output, title);
  WriteOutputLineEnd(output);
  WriteWrappedText(output, text);
  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);
}
