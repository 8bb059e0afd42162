// Builds notes files byte by byte for fixtures, the sample file, benchmarks
// and fuzz seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct NoteFixture {
  std::string title;
  std::string text;
  std::uint8_t extraBlocks = 0;
  // The text length the header declares; the text's own size when unset.
  std::optional<std::uint16_t> declaredLength;
};

// The 21-byte file header with the given version.
std::string NotesFileHeaderBytes(std::uint8_t version);

// What the header bytes no converter interprets hold: a pattern with the
// high bit set, zeros, (Leftovers) zeros with what is left of an earlier,
// longer title after the title's zero, as an edited note's header may keep,
// (Constant) 0xAA after the title's zero, or (Random) random bytes after it.
enum class HeaderFill { Pattern, Zeros, Leftovers, Constant, Random };

// A 257-byte note header: title and its zero, then filler bytes, with the two
// fields set. A title of 131 bytes or more runs into the length field.
// seed chooses the Random fill's bytes.
std::string NoteHeaderBytes(const std::string& title, std::uint16_t textLength, std::uint8_t extraBlocks,
                            HeaderFill fill = HeaderFill::Pattern, std::uint64_t seed = 0);

// Header, extra blocks (filled with a pattern) and text of one note.
std::string NoteBytes(const NoteFixture& note, HeaderFill fill = HeaderFill::Pattern, std::uint64_t seed = 0);

// A whole notes file.
std::string NotesFileBytes(std::uint8_t version, const std::vector<NoteFixture>& notes);

// What the plain writer makes of one note: title, empty line, text, line end,
// two empty lines; the text taken up to its first zero.
std::string PlainNoteBlock(const NoteFixture& note);

// The notes of examples/sample.lmn.
std::vector<NoteFixture> SampleNotes();
inline constexpr std::uint8_t SampleVersion = 20;
