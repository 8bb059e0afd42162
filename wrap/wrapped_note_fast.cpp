// The wrapping writer's line finder on bit masks: each line's end is chosen
// from the masks of blanks and carriage returns over its 100-byte window, so
// no byte is looked at on its own; each line goes out in one fixed-size copy.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "wrap/line_masks.h"
#include "wrap/wrapped_note.h"

namespace {

// Text bytes whose masks are built at a time (4 KiB): they stay in the
// first-level cache beside the text, and the two words that a line can reach
// past them are built again with the next chunk at little cost.
constexpr std::size_t ChunkWords = 64;

// Lines read the masks of their first 128 bytes, whole words from where they start.
constexpr std::size_t LineReach = 2 * MaskWordBytes;

// The masks of text[base, end), followed by two zero words; end is past the
// text's length once the text's last byte is covered.
struct TextMasks {
  std::size_t base = 0;
  std::size_t end = 0;
  std::uint64_t blanks[ChunkWords + 2];
  std::uint64_t returns[ChunkWords + 2];
};

// Builds the masks of up to ChunkWords blocks of text from base on, reading
// nothing past the text. A last block short of 64 bytes is built from the 64
// bytes that end with the text, its bits moved down to their place, or, in a
// text shorter than a block, by loads that stay inside it.
void BuildTextMasks(TextMasks& masks, std::string_view text, std::size_t base, MaskBuilder builder) {
  const std::size_t left = text.size() - base;
  std::size_t words = std::min(left / MaskWordBytes, ChunkWords);
  BuildMasks(builder, text.data() + base, words, masks.blanks, masks.returns);
  const std::size_t rest = left - words * MaskWordBytes;
  if (words < ChunkWords && rest != 0) {
    if (text.size() >= MaskWordBytes) {
      std::uint64_t blanks, returns;
      BuildMasks(builder, text.data() + text.size() - MaskWordBytes, 1, &blanks, &returns);
      masks.blanks[words] = blanks >> (MaskWordBytes - rest);
      masks.returns[words] = returns >> (MaskWordBytes - rest);
    } else {
      BuildShortMasks(builder, text.data(), rest, masks.blanks[words], masks.returns[words]);
    }
    words += 1;
  }
  masks.blanks[words] = masks.blanks[words + 1] = 0;
  masks.returns[words] = masks.returns[words + 1] = 0;
  masks.base = base;
  masks.end = base + words * MaskWordBytes;
}

// The 64 bits of words from bit on, the first in the lowest place.
inline std::uint64_t BitsFrom(const std::uint64_t* words, std::size_t bit) {
  const std::size_t word = bit / 64, shift = bit % 64;
  return (words[word] >> shift) | ((words[word + 1] << 1) << (63 - shift));
}

// At least 57 bits of words from bit on, the first in the lowest place, in a
// single load: the bits above those it holds are zero.
inline std::uint64_t NearBitsFrom(const std::uint64_t* words, std::size_t bit) {
  std::uint64_t bits;
  std::memcpy(&bits, reinterpret_cast<const char*>(words) + bit / 8, sizeof bits);
  return bits >> (bit % 8);
}
inline constexpr std::size_t NearBits = 56;

// Bits for the window offsets at which a blank ends a line: 59 to 99.
constexpr std::uint64_t SoftBreakBits = (std::uint64_t{1} << (HardLineWidth - SoftLineWidth + 1)) - 1;

// A text shorter than the soft width has neither soft breaks nor cuts: its
// lines end at its carriage returns alone, each skipping the byte after it.
void WriteShortText(OutputFile& output, std::string_view text, MaskBuilder builder) {
  std::uint64_t blanks, returns;
  BuildShortMasks(builder, text.data(), text.size(), blanks, returns);
  std::size_t start = 0;
  while (returns != 0) {
    const std::size_t carriageReturn = std::countr_zero(returns);
    WriteOutputLine(output, text.substr(start, carriageReturn - start));
    start = carriageReturn + 2;
    // Bits below start, the byte after the carriage return's included, are done.
    returns &= start < 64 ? ~std::uint64_t{0} << start : 0;
  }
  if (start < text.size()) WriteOutputLine(output, text.substr(start));
}

}  // namespace

void WriteWrappedText(OutputFile& output, std::string_view text, MaskBuilder builder) {
  if (text.size() < SoftLineWidth) {
    WriteShortText(output, text, builder);
    return;
  }
  TextMasks masks;
  const std::size_t length = text.size();
  std::size_t start = 0;
  bool afterBreak = true;
  while (start < length) {
    if (start + LineReach > masks.end && masks.end < length) {
      BuildTextMasks(masks, text, start / MaskWordBytes * MaskWordBytes, builder);
    }
    const std::size_t at = start - masks.base;
    // The line holds up to and including the first blank from its 60th byte
    // on, or 100 bytes; past the text's end no bit is set.
    const std::uint64_t soft = NearBitsFrom(masks.blanks, at + SoftLineWidth - 1) & SoftBreakBits;
    const std::size_t limit = soft != 0 ? SoftLineWidth + std::countr_zero(soft) : HardLineWidth;
    // A carriage return before that ends the paragraph instead (120 when none).
    const std::uint64_t nearReturns = NearBitsFrom(masks.returns, at);
    const std::size_t carriageReturn =
        nearReturns != 0 ? std::countr_zero(nearReturns) : NearBits + std::countr_zero(NearBitsFrom(masks.returns, at + NearBits));
    const bool paragraph = carriageReturn < limit;
    const std::size_t end = paragraph ? start + carriageReturn : std::min(start + limit, length);
    // A line after a soft break or a cut goes out without its leading blanks
    // (up to 60 of them: the 60th ends the line).
    std::size_t first = start;
    if (!afterBreak) {
      first += std::min<std::size_t>(std::countr_zero(~BitsFrom(masks.blanks, at)), end - start);
    }
    WriteOutputShortLine(output, text.data() + first, end - first, length - first);
    // The carriage return and the byte after it, unread, end the paragraph.
    start = paragraph ? end + 2 : end;
    afterBreak = paragraph;
  }
}
