#include "notesfile/notes_format.h"

#include <cstring>

#include "platform/fatal.h"

std::uint8_t NotesFileVersion(const NotesFileHeader& header) { return header.bytes[VersionOffset]; }

bool IsConvertibleVersion(std::uint8_t version) {
  return version == OlderConvertibleVersion || version == NewerConvertibleVersion;
}

std::string_view NoteTitle(const NoteHeader& header) {
  return TextBeforeZero(header.bytes.data(), header.bytes.size());
}

std::uint16_t NoteTextLength(const NoteHeader& header) {
  return static_cast<std::uint16_t>(header.bytes[TextLengthOffset] | (header.bytes[TextLengthOffset + 1] << 8));
}

std::uint8_t NoteExtraBlockCount(const NoteHeader& header) { return header.bytes[ExtraBlockCountOffset]; }

std::string_view TextBeforeZero(const unsigned char* text, std::size_t length) {
  const void* zero = std::memchr(text, 0, length);
  const std::size_t used = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - text) : length;
  return {reinterpret_cast<const char*>(text), used};
}

std::string_view TextBeforeZero(std::string_view text) {
  if (text.empty()) return "";
  return TextBeforeZero(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

bool SignatureMatches(const Signature& found, const Signature& expected) {
  for (std::size_t i = 0; i < SignatureSize; ++i) {
    if (found[i] != expected[i]) return false;
  }
  return true;
}

bool PeekSignature(InputFile& file, const Signature& expected) {
  const std::int64_t start = InputPosition(file);
  if (InputFileSize(file) - start < static_cast<std::int64_t>(SignatureSize)) return false;
  Signature found{};
  const Status result = ReadInput(file, found.data(), found.size());
  if (!IsOk(result)) FatalFailure(result, FailureSite::InputRead);
  SetInputPosition(file, start);
  return SignatureMatches(found, expected);
}

bool IsNotesFile(InputFile& file) { return PeekSignature(file, NotesSignature); }
