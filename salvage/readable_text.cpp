#include "salvage/readable_text.h"

namespace {

// The character one entry of a set stands for, from its UTF-8 bytes; 0 for
// an entry that is not one whole character.
char32_t FirstCharacter(const Utf8Bytes& entry) {
  if (entry.length == 0) return 0;
  const auto lead = static_cast<unsigned char>(entry.bytes[0]);
  std::size_t length = 1;
  char32_t character = lead;
  if (lead >= 0xF0) {
    length = 4;
    character = lead & 0x07U;
  } else if (lead >= 0xE0) {
    length = 3;
    character = lead & 0x0FU;
  } else if (lead >= 0xC0) {
    length = 2;
    character = lead & 0x1FU;
  }
  if (length > entry.length) return 0;
  for (std::size_t index = 1; index < length; ++index) {
    character = (character << 6) | (static_cast<unsigned char>(entry.bytes[index]) & 0x3FU);
  }
  return character;
}

// The letters that 8-bit sets have, by Unicode blocks, with the combining
// marks that are parts of letters in their scripts (Hebrew points, Arabic
// vowels, Thai vowels and tones, the Vietnamese tones of CP1258): Latin,
// Greek, Cyrillic, Armenian, Hebrew, Arabic, Tamil, Thai, Lao, Georgian, and
// the presentation forms of Latin ligatures, Hebrew and Arabic. Symbols,
// punctuation, box drawing and spacing accents are not letters.
struct CharacterRange {
  char32_t first;
  char32_t last;
};
constexpr CharacterRange LetterRanges[] = {
    {0x00AA, 0x00AA}, {0x00B5, 0x00B5}, {0x00BA, 0x00BA}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6},
    {0x00F8, 0x02AF}, {0x0300, 0x036F}, {0x0386, 0x0386}, {0x0388, 0x038A}, {0x038C, 0x038C},
    {0x038E, 0x03A1}, {0x03A3, 0x03FF}, {0x0400, 0x0481}, {0x048A, 0x052F}, {0x0531, 0x0556},
    {0x0561, 0x0587}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x05D0, 0x05EA}, {0x05F0, 0x05F2}, {0x0620, 0x065F}, {0x066E, 0x06D3}, {0x06D5, 0x06DC},
    {0x06E5, 0x06E6}, {0x06EE, 0x06EF}, {0x06FA, 0x06FF}, {0x0B82, 0x0BCD}, {0x0BD0, 0x0BD7},
    {0x0E01, 0x0E3A}, {0x0E40, 0x0E4E}, {0x0E81, 0x0ECD}, {0x0EDC, 0x0EDF}, {0x10A0, 0x10FF},
    {0x1E00, 0x1EFF}, {0xFB00, 0xFB06}, {0xFB1D, 0xFB4F}, {0xFE70, 0xFEFC},
};

bool IsLetter(char32_t character) {
  for (const CharacterRange& range : LetterRanges) {
    if (character >= range.first && character <= range.last) return true;
  }
  return false;
}

void Deliver(ReadableScan& scan, ReadablePartKind kind, std::int64_t offset, std::string_view bytes = {}) {
  scan.deliver(scan.context, {kind, offset, bytes});
}

// Ends the run under way, if any, at end; from..to of piece are the bytes of
// a delivering run not yet delivered.
void EndRun(ReadableScan& scan, std::string_view piece, std::size_t from, std::size_t to, std::int64_t end) {
  if (scan.runStart < 0) return;
  if (scan.delivering) {
    if (to > from) Deliver(scan, ReadablePartKind::RunBytes, 0, piece.substr(from, to - from));
    Deliver(scan, ReadablePartKind::RunEnd, end);
  }
  scan.runStart = -1;
  scan.delivering = false;
  scan.heldCount = 0;
}

// Adds bytes to a run that is not yet long enough; once it is, its start and
// the bytes held go out, and the run's later bytes are delivered from the
// piece from next on.
void Hold(ReadableScan& scan, std::string_view bytes, std::size_t& from, std::size_t next) {
  for (const char byte : bytes) scan.held[scan.heldCount++] = byte;
  if (scan.heldCount < ReadableRunMinimum) return;
  Deliver(scan, ReadablePartKind::RunStart, scan.runStart);
  Deliver(scan, ReadablePartKind::RunBytes, 0, std::string_view(scan.held.data(), scan.heldCount));
  scan.delivering = true;
  scan.heldCount = 0;
  from = next;
}

}  // namespace

TextBytes TextBytesOf(const CharsetTable* charset) {
  TextBytes bytes;
  for (int value = 32; value <= 126; ++value) bytes.text[static_cast<std::size_t>(value)] = true;
  if (charset != nullptr) {
    for (int value = 128; value <= 255; ++value) {
      bytes.text[static_cast<std::size_t>(value)] = IsLetter(FirstCharacter((*charset)[static_cast<unsigned char>(value)]));
    }
  }
  return bytes;
}

ReadableScan BeginReadableScan(const TextBytes& textBytes, std::int64_t offset, ReadablePartOperation deliver,
                               void* context) {
  ReadableScan scan;
  scan.textBytes = &textBytes;
  scan.deliver = deliver;
  scan.context = context;
  scan.offset = offset;
  return scan;
}

void FeedReadableScan(ReadableScan& scan, std::string_view piece) {
  std::size_t from = 0;  // the delivering run's first byte in piece not yet delivered
  for (std::size_t index = 0; index < piece.size(); ++index) {
    const auto byte = static_cast<unsigned char>(piece[index]);
    const std::int64_t at = scan.offset + static_cast<std::int64_t>(index);
    if (scan.carriageReturn) {
      scan.carriageReturn = false;
      if (byte == '\n') {
        if (scan.runStart < 0) scan.runStart = at - 1;
        if (scan.delivering) {
          // A CR left at the end of the last piece goes out with its LF.
          if (index == 0) {
            Deliver(scan, ReadablePartKind::RunBytes, 0, "\r\n");
            from = 1;
          }
        } else {
          Hold(scan, "\r\n", from, index + 1);
        }
        continue;
      }
      // A lone CR ends the run before it.
      EndRun(scan, piece, from, index == 0 ? 0 : index - 1, at - 1);
    }
    if (byte == '\r') {
      scan.carriageReturn = true;
      continue;
    }
    if (!scan.textBytes->text[byte]) {
      EndRun(scan, piece, from, index, at);
      continue;
    }
    if (scan.runStart < 0) scan.runStart = at;
    if (!scan.delivering) Hold(scan, piece.substr(index, 1), from, index + 1);
  }
  if (scan.delivering) {
    // A CR at the end is delivered once the LF after it comes.
    const std::size_t to = piece.size() - (scan.carriageReturn && !piece.empty() ? 1 : 0);
    if (to > from) Deliver(scan, ReadablePartKind::RunBytes, 0, piece.substr(from, to - from));
  }
  scan.offset += static_cast<std::int64_t>(piece.size());
}

void EndReadableScan(ReadableScan& scan) {
  const std::int64_t end = scan.carriageReturn ? scan.offset - 1 : scan.offset;
  scan.carriageReturn = false;
  EndRun(scan, {}, 0, 0, end);
}

std::size_t NoiseBytesAtEnd(std::string_view text) {
  const std::size_t shown = text.find('\0');
  if (shown != std::string_view::npos) text = text.substr(0, shown);
  const std::size_t start = text.size() > NoiseWindow ? text.size() - NoiseWindow : 0;
  // The run lengths are counted from a few bytes before the window, so that
  // a fill that began before it counts from the window's first byte.
  std::size_t runLength = 0;
  std::size_t noise = 0;
  for (std::size_t index = start >= FillRunLength ? start - FillRunLength : 0; index < text.size(); ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    runLength = index > 0 && text[index - 1] == text[index] ? runLength + 1 : 1;
    if (index < start) continue;
    const bool control = (byte < 32 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 127;
    const bool filled = byte >= 128 && runLength >= FillRunLength;
    if (control || filled) ++noise;
  }
  return noise;
}

bool TextEndsInNoise(std::string_view text) { return NoiseBytesAtEnd(text) > NoiseBytesAllowed; }
