/*
 * Works out where a note's parts lie from its header, and how far the file holds them.
 */
#include "salvage/note_coding.h"

#include <algorithm>

NoteLayout DecodeNoteLayout(const NoteHeader& header, std::int64_t offset) {
  NoteLayout layout;
  layout.offset = offset;
  layout.textLength = NoteTextLength(header);
  layout.extraBlocks = NoteExtraBlockCount(header);
  // With offset 1000 and 2 extra blocks the text starts at 1000 + 257 + 1164 = 2421.
  layout.textStart = offset + static_cast<std::int64_t>(NoteHeaderSize + ExtraBlockSize * layout.extraBlocks);
  layout.end = layout.textStart + layout.textLength;
  return layout;
}

NoteFit FitNote(std::int64_t offset, const NoteLayout& layout, std::int64_t fileSize) {
  if (!HeaderFits(offset, fileSize)) return NoteFit::CutInHeader;
  // A part that ends exactly at fileSize is still inside, hence > and not >=.
  if (layout.textStart > fileSize) return NoteFit::ExtraBlocksPastEnd;
  if (layout.end > fileSize) return NoteFit::CutInText;
  return NoteFit::Whole;
}

NoteHeader HeaderFromBytes(const unsigned char* bytes) {
  NoteHeader header;
  std::copy_n(bytes, NoteHeaderSize, header.bytes.begin());
  return header;
}
