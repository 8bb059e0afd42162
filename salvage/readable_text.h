// Which bytes read as text: the readable runs of skipped bytes, found piece
// by piece, and whether a note's text ends in noise. No reads, no writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "charset/charset.h"

// A readable run is at least this many bytes of text: random bytes make one
// about once in 1.3e7 places (a text byte has a chance of about 0.37), so
// noise in a skipped span is left out while a sentence of a text is kept.
inline constexpr std::size_t ReadableRunMinimum = 16;

// The bytes that read as text on their own: 32 to 126, and with a set those
// of 128 to 255 that it gives a letter (IsLetter in readable_text.cpp: the
// letters of the scripts 8-bit sets serve, and the marks that are parts of
// them; not symbols, punctuation such as curly quotes, box drawing, or the
// C1 controls that bytes a set does not define become). With CP1252 that is
// 168 byte values of 256, so random bytes start a run of 16 about once in
// 2,500 places (with CP1251, 190 values: once in 460), against once in 1.3e7
// without a set. Without a set the
// output's 8-bit bytes are copied as they are and nothing says what they are,
// so none counts. CR LF counts as a pair only, and tab does not count:
// neither a lone CR, a lone LF nor any other control byte is text.
struct TextBytes {
  std::array<bool, 256> text{};
};
TextBytes TextBytesOf(const CharsetTable* charset);

// A part of a run: its start, bytes of it (in order, as many parts as the
// pieces fed cut it into; a CR LF pair always within one part, so that the
// output's conversion of line ends sees it whole) and its end.
enum class ReadablePartKind { RunStart, RunBytes, RunEnd };
struct ReadablePart {
  ReadablePartKind kind = ReadablePartKind::RunStart;
  std::int64_t offset = 0;  // RunStart: of its first byte; RunEnd: one past its last
  std::string_view bytes;   // RunBytes: valid during the call only
};
using ReadablePartOperation = void (*)(void* context, const ReadablePart& part);

// Finds the readable runs of a span fed in pieces of any size: the parts
// delivered are the same however the span is cut. It holds at most
// ReadableRunMinimum + 1 bytes of its own (a run's bytes before it is known
// to be long enough), so that a span of any size is read in bounded memory.
struct ReadableScan {
  const TextBytes* textBytes = nullptr;
  ReadablePartOperation deliver = nullptr;
  void* context = nullptr;
  std::int64_t offset = 0;     // of the next byte fed
  std::int64_t runStart = -1;  // of the run under way; -1 when none is
  bool delivering = false;     // the run is long enough: its bytes go out as they come
  bool carriageReturn = false; // the last byte fed is a CR, pending the byte after it
  std::array<char, ReadableRunMinimum + 1> held{};
  std::size_t heldCount = 0;
};

// A scan of the span that starts at offset, delivering parts to deliver.
ReadableScan BeginReadableScan(const TextBytes& textBytes, std::int64_t offset, ReadablePartOperation deliver,
                               void* context);

// The next piece of the span.
void FeedReadableScan(ReadableScan& scan, std::string_view piece);

// The span ends: a run under way ends with it (a CR at the very end is no
// part of it).
void EndReadableScan(ReadableScan& scan);

// The tail of a note's text that is judged: its last NoiseWindow bytes
// before the first zero (what the outputs show of the text).
inline constexpr std::size_t NoiseWindow = 64;
// A run of one 8-bit byte value this long or longer is a fill, not letters.
inline constexpr std::size_t FillRunLength = 4;
// More than this many noise bytes in the window: the text ends in noise.
// Measured by bench/noise_tail on 19,774 texts of benchmark shape and the
// sample's: none of them whole has a noise byte (nor with its letters moved
// to 8-bit bytes, 0.2% have one); with their last 110 bytes random, 93%
// have more than one (97% more than none; the rest have a zero early in the
// noise, which ends the text shown), with the last 32 random 84%, with the
// last 8 or more 0xAA all. One is allowed so that a stray control byte in a
// real text does not make it damaged.
inline constexpr std::size_t NoiseBytesAllowed = 1;

// The noise bytes among the last NoiseWindow bytes of the text as shown (its
// bytes before the first zero; fewer when it is shorter): control bytes other
// than tab, CR and LF (1 to 31, 127), and 8-bit bytes from the
// FillRunLength-th on of a run of one value (a sector filled with 0xAA; the
// letters of 8-bit sets do not come four in a row).
std::size_t NoiseBytesAtEnd(std::string_view text);

// True when the text as shown ends in bytes that do not read as text: more
// than NoiseBytesAllowed noise bytes at its end, as where damage overwrote
// the end of a note behind an intact length.
bool TextEndsInNoise(std::string_view text);
