// The notes-file format: its records, the decoding of their fields, and where
// a note's parts lie. Pure: no I/O. All multi-byte numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>


inline constexpr std::size_t SignatureSize = 16;
inline constexpr std::size_t NotesFileHeaderSize = 21;
inline constexpr std::size_t NoteHeaderSize = 257;
inline constexpr std::size_t ExtraBlockSize = 582;

// The longest note text the two-byte length field can declare.
inline constexpr std::size_t LongestNoteText = 65535;

inline constexpr std::size_t VersionOffset = 16;
inline constexpr std::size_t TextLengthOffset = 131;
inline constexpr std::size_t ExtraBlockCountOffset = 248;

// The two versions the converters understand.
inline constexpr std::uint8_t OlderConvertibleVersion = 15;
inline constexpr std::uint8_t NewerConvertibleVersion = 20;

using Signature = std::array<unsigned char, SignatureSize>;

// 1, 3, 5, 7, "Lumivane", 7, 5, 3, 1.
inline constexpr Signature NotesSignature = {1, 3, 5, 7, 'L', 'u', 'm', 'i', 'v', 'a', 'n', 'e', 7, 5, 3, 1};

// The 21 bytes at the start of a notes file: signature, version, 4 bytes not interpreted.
struct NotesFileHeader {
  std::array<unsigned char, NotesFileHeaderSize> bytes{};
};

// The 257 bytes that start each note: title, text length, extra-block count.
struct NoteHeader {
  std::array<unsigned char, NoteHeaderSize> bytes{};
};

std::uint8_t NotesFileVersion(const NotesFileHeader& header);
bool IsConvertibleVersion(std::uint8_t version);

// Declared ahead of its description below: NoteTitle uses it.
std::string_view TextBeforeZero(const unsigned char* text, std::size_t length);

// The most title bytes NoteTitle looks at one by one before it searches.
inline constexpr std::size_t ShortTitleBytes = 16;

// The bytes before the header's first zero; all 257 when it has none.
// Inline, a short title a byte at a time: a header is most often read just
// after it was copied (CopyNoteHeader), and the search's wide loads across
// the copy's stores wait for them (measured on the 1,000,000 tiny notes:
// their conversion and salvage about 6 to 10% faster than with the search).
inline std::string_view NoteTitle(const NoteHeader& header) {
  const unsigned char* const bytes = header.bytes.data();
  for (std::size_t at = 0; at < ShortTitleBytes; ++at) {
    if (bytes[at] == 0) return {reinterpret_cast<const char*>(bytes), at};
  }
  return TextBeforeZero(bytes, NoteHeaderSize);
}
inline std::uint16_t NoteTextLength(const NoteHeader& header) {
  return static_cast<std::uint16_t>(header.bytes[TextLengthOffset] | (header.bytes[TextLengthOffset + 1] << 8));
}
inline std::uint8_t NoteExtraBlockCount(const NoteHeader& header) { return header.bytes[ExtraBlockCountOffset]; }

// A note's text as every consumer sees it: the bytes before the first zero.
std::string_view TextBeforeZero(const unsigned char* text, std::size_t length);

// As above for the bytes of text; an empty text gives "", never a null view.
std::string_view TextBeforeZero(std::string_view text);

// True when all 16 bytes are equal; stops at the first difference.
bool SignatureMatches(const Signature& found, const Signature& expected);

// True when bytes (at least SignatureSize of them) start with the signature.
bool StartsWithSignature(const unsigned char* bytes);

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
inline NoteLayout DecodeNoteLayout(const NoteHeader& header, std::int64_t offset) {
  NoteLayout layout;
  layout.offset = offset;
  layout.textLength = NoteTextLength(header);
  layout.extraBlocks = NoteExtraBlockCount(header);
  layout.textStart = offset + static_cast<std::int64_t>(NoteHeaderSize + ExtraBlockSize * layout.extraBlocks);
  layout.end = layout.textStart + layout.textLength;
  return layout;
}

// Copies the 257 header bytes at bytes into a header record.
NoteHeader HeaderFromBytes(const unsigned char* bytes);

// As HeaderFromBytes, into header. In 16-byte pieces: a copy of a fixed 257
// bytes would be a string instruction, whose start-up costs more than the
// copy of a short note.
inline void CopyNoteHeader(NoteHeader& header, const unsigned char* bytes) {
  unsigned char* to = header.bytes.data();
  for (std::size_t at = 0; at + 16 <= NoteHeaderSize; at += 16) std::memcpy(to + at, bytes + at, 16);
  to[NoteHeaderSize - 1] = bytes[NoteHeaderSize - 1];
}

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
