/*
 * Checks the record decoders on bytes built in memory, and the opening of a note walk on bytes
 * written to a temporary file. The walk tests go through one helper, which writes the bytes, opens
 * the file, begins the walk and closes the file again; the record tests call the decoders
 * directly.
 */
#include "notesfile/notes_format.h"

#include <gtest/gtest.h>

#include "notesfile/note_walk.h"
#include "platform/input_reader.h"

#include "testkit/notes_builder.h"
#include "testkit/test_support.h"

namespace {

std::string SignatureBytes() { return std::string(NotesSignature.begin(), NotesSignature.end()); }

// How the walk's opening takes bytes, read from a file as a conversion reads it.
WalkEnd OpeningOf(const TempDir& dir, const std::string& bytes, std::size_t* bytesRead = nullptr) {
  WriteFile(dir / "input", bytes);
  InputFile file;
  EXPECT_TRUE(IsOk(OpenInputFile(file, dir / "input")));
  const NoteWalk walk = BeginNoteWalk(InputFileReader(file));
  // Taken while the file is still open; 0 means the opening left nothing in the buffer.
  if (bytesRead != nullptr) *bytesRead = file.bufferLength;
  CloseInputFile(file);
  return walk.end;
}

}  // namespace

TEST(WalkOpening, ShorterThanSixteenBytesIsRefusedWithoutReading) {
  TempDir dir;
  const std::string signature = SignatureBytes();
  // Each prefix is a correct start of the signature, so only its length can cause the refusal.
  for (std::size_t length = 0; length < SignatureSize; ++length) {
    // Starts at 99 so that a 0 afterwards must come from the call.
    std::size_t read = 99;
    EXPECT_EQ(OpeningOf(dir, signature.substr(0, length), &read), WalkEnd::NotNotesFile) << length;
    EXPECT_EQ(read, 0u) << "read at length " << length;
  }
}

TEST(WalkOpening, OneByteOffAnywhereIsRefused) {
  TempDir dir;
  // The first and last bytes, both ends of the name (4 and 11) and a letter inside it.
  for (std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{8}, std::size_t{11}, std::size_t{15}}) {
    std::string bytes = NotesFileHeaderBytes(20);
    bytes[at] = static_cast<char>(bytes[at] ^ (at == 4 ? 0x20 : 0x01));  // at 4: 'L' becomes 'l'
    EXPECT_EQ(OpeningOf(dir, bytes), WalkEnd::NotNotesFile) << "byte " << at;
  }
}

TEST(WalkOpening, HeaderAndVersionDecideTheRest) {
  TempDir dir;
  const struct {
    std::string bytes;
    WalkEnd end;
  } cases[] = {
      {SignatureBytes(), WalkEnd::NotNotesFile},                      // no room for the version
      {NotesFileHeaderBytes(20).substr(0, 20), WalkEnd::NotNotesFile},  // one byte short of a header
      {NotesFileHeaderBytes(20), WalkEnd::Walking},
      {NotesFileHeaderBytes(15), WalkEnd::Walking},
      {NotesFileHeaderBytes(17), WalkEnd::UnknownVersion},
  };
  for (const auto& c : cases) EXPECT_EQ(OpeningOf(dir, c.bytes), c.end) << c.bytes.size();
}

TEST(NotesRecords, VersionsAccepted) {
  // An int counter, because an 8-bit one would wrap from 255 to 0 and the loop would not end.
  for (int version = 0; version < 256; ++version) {
    EXPECT_EQ(IsConvertibleVersion(static_cast<std::uint8_t>(version)), version == 15 || version == 20) << version;
  }
}

TEST(NotesRecords, HeaderFieldsAreLittleEndian) {
  NoteHeader header;
  // 0xBEEF has two different bytes, so reading them in the wrong order would give 0xEFBE; 200 does
  // not fit a signed byte.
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
  // The length 4 is given because a view made from the literal alone would end at the embedded
  // zero.
  EXPECT_EQ(TextBeforeZero(std::string_view("ab\0c", 4)), "ab");
  const std::string_view empty = TextBeforeZero(std::string_view());
  EXPECT_TRUE(empty.empty());
  EXPECT_NE(empty.data(), nullptr);  // the writers take a view that points somewhere
}
