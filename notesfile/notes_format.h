// Notes-file records as the converters read them, and the signature probe.
// All multi-byte numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/input_file.h"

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

// The bytes before the header's first zero; all 257 when it has none.
std::string_view NoteTitle(const NoteHeader& header);
std::uint16_t NoteTextLength(const NoteHeader& header);
std::uint8_t NoteExtraBlockCount(const NoteHeader& header);

// A note's text as every consumer sees it: the bytes before the first zero.
std::string_view TextBeforeZero(const unsigned char* text, std::size_t length);

// As above for the bytes of text; an empty text gives "", never a null view.
std::string_view TextBeforeZero(std::string_view text);

// True when all 16 bytes are equal; stops at the first difference.
bool SignatureMatches(const Signature& found, const Signature& expected);

// True when the 16 bytes at the file's position equal expected; the position
// is the same afterwards. Reads nothing when fewer than 16 bytes remain.
// A failed size query or read is fatal.
bool PeekSignature(InputFile& file, const Signature& expected);

bool IsNotesFile(InputFile& file);
