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
      bytes.text[static_cast<std::size_t>(value)] = FirstCharacter((*charset)[static_cast<unsigned char>(value)]) >= 0xA0;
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
