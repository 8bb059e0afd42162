#include "notesfile/notes_format.h"

#include <gtest/gtest.h>

#include "testkit/notes_builder.h"
#include "testkit/test_support.h"

namespace {

// Opens bytes as an input file in dir.
InputFile OpenBytes(const TempDir& dir, const std::string& bytes) {
  WriteFile(dir / "input", bytes);
  InputFile file;
  EXPECT_TRUE(IsOk(OpenInputFile(file, dir / "input")));
  return file;
}

std::string SignatureBytes() { return std::string(NotesSignature.begin(), NotesSignature.end()); }

}  // namespace

TEST(PeekSignature, ShorterThanSixteenBytesIsRefusedWithoutReading) {
  TempDir dir;
  const std::string signature = SignatureBytes();
  for (std::size_t length = 0; length < SignatureSize; ++length) {
    InputFile file = OpenBytes(dir, signature.substr(0, length));
    EXPECT_FALSE(IsNotesFile(file)) << length;
    EXPECT_EQ(file.bufferLength, 0u) << "read at length " << length;
    EXPECT_EQ(InputPosition(file), 0);
    CloseInputFile(file);
  }
}

TEST(PeekSignature, OneByteOffAnywhereIsRefused) {
  TempDir dir;
  for (std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{8}, std::size_t{11}, std::size_t{15}}) {
    std::string bytes = NotesFileHeaderBytes(20);
    bytes[at] = static_cast<char>(bytes[at] ^ (at == 4 ? 0x20 : 0x01));  // at 4: 'L' becomes 'l'
    InputFile file = OpenBytes(dir, bytes);
    EXPECT_FALSE(IsNotesFile(file)) << "byte " << at;
    EXPECT_EQ(InputPosition(file), 0);
    CloseInputFile(file);
  }
}

TEST(PeekSignature, SignatureAloneIsRecognisedAndPositionKept) {
  TempDir dir;
  InputFile file = OpenBytes(dir, SignatureBytes());
  EXPECT_TRUE(IsNotesFile(file));
  EXPECT_EQ(InputPosition(file), 0);
  CloseInputFile(file);
}

TEST(PeekSignature, LooksAtTheCurrentPositionAndRestoresIt) {
  TempDir dir;
  InputFile file = OpenBytes(dir, "abc" + SignatureBytes() + "tail");
  EXPECT_FALSE(IsNotesFile(file));
  SetInputPosition(file, 3);
  EXPECT_TRUE(PeekSignature(file, NotesSignature));
  EXPECT_EQ(InputPosition(file), 3);
  SetInputPosition(file, 8);  // only 15 bytes remain
  EXPECT_FALSE(PeekSignature(file, NotesSignature));
  EXPECT_EQ(InputPosition(file), 8);
  CloseInputFile(file);
}

TEST(NotesRecords, VersionsAccepted) {
  for (int version = 0; version < 256; ++version) {
    EXPECT_EQ(IsConvertibleVersion(static_cast<std::uint8_t>(version)), version == 15 || version == 20) << version;
  }
}

TEST(NotesRecords, HeaderFieldsAreLittleEndian) {
  NoteHeader header;
  const std::string bytes = NoteHeaderBytes("Title", 0xBEEF, 200);
  std::copy(bytes.begin(), bytes.end(), header.bytes.begin());
  EXPECT_EQ(NoteTitle(header), "Title");
  EXPECT_EQ(NoteTextLength(header), 0xBEEF);
  EXPECT_EQ(NoteExtraBlockCount(header), 200);
}

TEST(NotesRecords, TitleWithoutZeroIsTheWholeHeader) {
  NoteHeader header;
  header.bytes.fill('x');
  EXPECT_EQ(NoteTitle(header), std::string(NoteHeaderSize, 'x'));
}

TEST(NotesRecords, TextEndsAtItsFirstZero) {
  const unsigned char text[] = {'a', 'b', 0, 'c', 0};
  EXPECT_EQ(TextBeforeZero(text, 5), "ab");
  EXPECT_EQ(TextBeforeZero(text, 2), "ab");
  EXPECT_EQ(TextBeforeZero(text + 2, 3), "");
  EXPECT_EQ(TextBeforeZero(std::string_view("ab\0c", 4)), "ab");
  const std::string_view empty = TextBeforeZero(std::string_view());
  EXPECT_TRUE(empty.empty());
  EXPECT_NE(empty.data(), nullptr);  // the writers take a view that points somewhere
}
