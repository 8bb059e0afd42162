// Pure, bounds-checked decoding of one note at any offset of a notes file:
// where its parts lie as its header declares them, and how much of that the
// file holds.
#pragma once

#include <cstdint>
#include <string_view>

#include "notesfile/notes_format.h"

// The most bytes one note can occupy: header, 255 extra blocks, longest text.
inline constexpr std::int64_t MaxNoteExtent = NoteHeaderSize + 255 * ExtraBlockSize + LongestNoteText;

// Where a note's parts lie, as its header declares them.
struct NoteLayout {
  std::int64_t offset = 0;     // of its header
  std::uint16_t textLength = 0;
  std::uint8_t extraBlocks = 0;
  std::int64_t textStart = 0;  // after the header and the extra blocks
  std::int64_t end = 0;        // one past its text
};

// The layout that header declares for a note at offset.
NoteLayout DecodeNoteLayout(const NoteHeader& header, std::int64_t offset);

// Copies the 257 header bytes at bytes into a header record.
NoteHeader HeaderFromBytes(const unsigned char* bytes);

// How much of a note a file of fileSize bytes holds.
enum class NoteFit {
  Whole,               // header, extra blocks and text all inside the file
  CutInHeader,         // fewer than 257 bytes from the offset to the end
  ExtraBlocksPastEnd,  // the extra blocks go beyond the end
  CutInText,           // the text starts inside the file and goes beyond its end
};

// Fit of a note whose header starts at offset; layout is read only when the
// header fits (it is then the header's layout).
NoteFit FitNote(std::int64_t offset, const NoteLayout& layout, std::int64_t fileSize);

// True when the 257 bytes of a header lie inside the file.
inline bool HeaderFits(std::int64_t offset, std::int64_t fileSize) {
  return offset >= 0 && offset <= fileSize - static_cast<std::int64_t>(NoteHeaderSize);
}
