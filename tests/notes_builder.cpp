/*
 * Builds notes files in memory for the tests, byte by byte. A file is a 21-byte file header
 * followed by the notes, each made of a fixed-size header, its extra blocks and then its text. The
 * header's length and block count can be made to disagree with what follows, which gives damaged
 * input.
 */
#include "tests/notes_builder.h"

#include <algorithm>

namespace {

constexpr std::size_t HeaderSize = 257;
constexpr std::size_t TextLengthAt = 131;
constexpr std::size_t ExtraCountAt = 248;
constexpr std::size_t ExtraBlockBytes = 582;

std::string ExtraBlockBytes582(std::size_t index) {
  std::string block(ExtraBlockBytes, '\0');
  // Block 0 starts 1, 8, 15 and block 1 starts at 14, so neighbouring blocks differ.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7 + index * 13 + 1) & 0xFF);
  return block;
}

}  // namespace

std::string NotesFileHeaderBytes(std::uint8_t version) {
  std::string header = {1, 3, 5, 7, 'L', 'u', 'm', 'i', 'v', 'a', 'n', 'e', 7, 5, 3, 1};
  header += static_cast<char>(version);
  // The explicit length keeps the three zero bytes; without it the string would end after the
  // first byte.
  header += std::string("\x2a\x00\x00\x00", 4);
  return header;
}

std::string NoteHeaderBytes(const std::string& title, std::uint16_t textLength, std::uint8_t extraBlocks) {
  std::string header(HeaderSize, '\0');
  // Filler stands for the fields the converters do not interpret.
  for (std::size_t i = 0; i < HeaderSize; ++i) header[i] = static_cast<char>(0x80 | (i & 0x3F));
  const std::size_t titleBytes = std::min(title.size(), HeaderSize);
  std::copy_n(title.begin(), titleBytes, header.begin());
  if (titleBytes < HeaderSize) header[titleBytes] = '\0';
  // Low byte first: 60000 is 0xEA60 and is stored as 60 EA. Written after the title, so a long
  // title cannot overwrite the length or the count.
  header[TextLengthAt] = static_cast<char>(textLength & 0xFF);
  header[TextLengthAt + 1] = static_cast<char>(textLength >> 8);
  header[ExtraCountAt] = static_cast<char>(extraBlocks);
  return header;
}

std::string NoteBytes(const NoteFixture& note) {
  // A declared length replaces the real one in the header only; the text is still appended whole.
  const auto length = note.declaredLength.value_or(static_cast<std::uint16_t>(note.text.size()));
  std::string bytes = NoteHeaderBytes(note.title, length, note.extraBlocks);
  for (std::size_t i = 0; i < note.extraBlocks; ++i) bytes += ExtraBlockBytes582(i);
  bytes += note.text;
  return bytes;
}

std::string NotesFileBytes(std::uint8_t version, const std::vector<NoteFixture>& notes) {
  std::string file = NotesFileHeaderBytes(version);
  for (const NoteFixture& note : notes) file += NoteBytes(note);
  return file;
}

std::string PlainNoteBlock(const NoteFixture& note) {
  // Text counts up to its first zero byte; without one, find gives npos and substr keeps
  // everything.
  const std::string text = note.text.substr(0, note.text.find('\0'));
  return note.title + "\r\n\r\n" + text + "\r\n\r\n\r\n";
}
