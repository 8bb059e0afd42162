/*
 * Builds notes files in memory by appending bytes from the outside in: a file header, then for
 * each fixture a note header, its extra blocks and its text. No step checks that these agree, so a
 * fixture can declare a length its text doesn't have. The result depends on the arguments alone,
 * so equal fixtures give equal bytes.
 */
#include "testkit/notes_builder.h"

#include <algorithm>

#include "notesfile/notes_format.h"

namespace {

// One extra block, filled with a pattern that differs from block to block.
std::string ExtraBlockBytes(std::size_t index) {
  std::string block(ExtraBlockSize, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7 + index * 13 + 1) & 0xFF);
  return block;
}

}  // namespace

std::string NotesFileHeaderBytes(std::uint8_t version) {
  std::string header(NotesSignature.begin(), NotesSignature.end());
  header += static_cast<char>(version);
  // The count is passed because the literal holds zeros: without it the string would stop after
  // the first byte.
  header += std::string("\x2a\x00\x00\x00", NotesFileHeaderSize - SignatureSize - 1);
  return header;
}

std::string NoteHeaderBytes(const std::string& title, std::uint16_t textLength, std::uint8_t extraBlocks,
                            HeaderFill fill, std::uint64_t seed) {
  std::string header(NoteHeaderSize, '\0');
  // Filler stands for the fields the converters do not interpret.
  if (fill == HeaderFill::Pattern) {
    // These bytes run from 0x80 to 0xBF and are never zero, so the title's own zero is the first
    // in the header.
    for (std::size_t i = 0; i < NoteHeaderSize; ++i) header[i] = static_cast<char>(0x80 | (i & 0x3F));
  }
  const std::size_t titleBytes = std::min(title.size(), NoteHeaderSize);
  std::copy_n(title.begin(), titleBytes, header.begin());
  if (titleBytes < NoteHeaderSize) header[titleBytes] = '\0';
  if (fill == HeaderFill::Leftovers) {
    const std::string earlier = "and more of an earlier title";
    const std::size_t from = titleBytes + 1;
    for (std::size_t i = 0; i < earlier.size() && from + i < TextLengthOffset - 1; ++i) header[from + i] = earlier[i];
  }
  if (fill == HeaderFill::Constant || fill == HeaderFill::Random) {
    // Adding 1 gives seed 0 the state 1; from state 0 the shifts below would yield zeros forever.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
    for (std::size_t i = titleBytes + 1; i < NoteHeaderSize; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      header[i] = fill == HeaderFill::Constant ? static_cast<char>(0xAA) : static_cast<char>(state >> 56);
    }
  }
  // Set last, over filler and any long title; low byte first, so 300 is stored as 2C 01.
  header[TextLengthOffset] = static_cast<char>(textLength & 0xFF);
  header[TextLengthOffset + 1] = static_cast<char>(textLength >> 8);
  header[ExtraBlockCountOffset] = static_cast<char>(extraBlocks);
  return header;
}

std::string NoteBytes(const NoteFixture& note, HeaderFill fill, std::uint64_t seed) {
  // A declared length changes the header alone; the whole text is still appended.
  const auto length = note.declaredLength.value_or(static_cast<std::uint16_t>(note.text.size()));
  std::string bytes = NoteHeaderBytes(note.title, length, note.extraBlocks, fill, seed);
  for (std::size_t i = 0; i < note.extraBlocks; ++i) bytes += ExtraBlockBytes(i);
  bytes += note.text;
  return bytes;
}

std::string NotesFileBytes(std::uint8_t version, const std::vector<NoteFixture>& notes) {
  std::string file = NotesFileHeaderBytes(version);
  for (const NoteFixture& note : notes) file += NoteBytes(note);
  return file;
}

std::string PlainNoteBlock(const NoteFixture& note) {
  const std::string text = note.text.substr(0, note.text.find('\0'));
  return note.title + "\r\n\r\n" + text + "\r\n\r\n\r\n";
}
