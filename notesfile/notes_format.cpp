/*
 * Decodes notes-file records from raw bytes and judges whether a note fits in its file. Callers
 * must supply buffers of the stated length, since a bare pointer cannot be checked here.
 */
#include "notesfile/notes_format.h"

#include <algorithm>
#include <cstring>

std::uint8_t NotesFileVersion(const NotesFileHeader& header) { return header.bytes[VersionOffset]; }

bool IsConvertibleVersion(std::uint8_t version) {
  return version == OlderConvertibleVersion || version == NewerConvertibleVersion;
}


std::string_view TextBeforeZero(const unsigned char* text, std::size_t length) {
  const void* zero = std::memchr(text, 0, length);
  const std::size_t used = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - text) : length;
  return {reinterpret_cast<const char*>(text), used};
}

std::string_view TextBeforeZero(std::string_view text) {
  // A default view has null data, which a view made from a literal does not.
  if (text.empty()) return "";
  return TextBeforeZero(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

bool SignatureMatches(const Signature& found, const Signature& expected) {
  for (std::size_t i = 0; i < SignatureSize; ++i) {
    if (found[i] != expected[i]) return false;
  }
  return true;
}

bool StartsWithSignature(const unsigned char* bytes) {
  Signature found{};
  std::copy_n(bytes, SignatureSize, found.begin());
  return SignatureMatches(found, NotesSignature);
}

NoteFit FitNote(std::int64_t offset, const NoteLayout& layout, std::int64_t fileSize) {
  // The header is tested first because layout means nothing until all 257 bytes were there to
  // decode.
  if (!HeaderFits(offset, fileSize)) return NoteFit::CutInHeader;
  // With offset 21, no extra blocks and 10 text bytes, textStart is 278 and end 288: a file of 288
  // bytes gives Whole, 287 CutInText, 277 CutInHeader.
  if (layout.textStart > fileSize) return NoteFit::ExtraBlocksPastEnd;
  if (layout.end > fileSize) return NoteFit::CutInText;
  return NoteFit::Whole;
}

NoteHeader HeaderFromBytes(const unsigned char* bytes) {
  NoteHeader header;
  CopyNoteHeader(header, bytes);
  return header;
}
