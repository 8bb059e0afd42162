/*
 * Checks that a file on disk, seen through InputFileReader, gives the same bytes and the same
 * salvage result as its content held in memory. Each test writes a file to a temporary directory,
 * opens it through the fixture's Open and compares what the reader delivers with the string it
 * wrote. The parameter decides in Open whether the reader thread is started, so both ways of
 * filling the chunk ring must pass the same checks. The random choices come from fixed seeds, so a
 * failing view can be repeated.
 */
#include "platform/input_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>

#include "salvage/salvage_walk.h"
#include "testkit/damaged_files.h"
#include "testkit/test_support.h"

namespace {

// A file of several read-aheads: notes from short to longest, some with extra blocks.
LaidOutFile LargeFile() {
  std::vector<NoteFixture> notes;
  for (int index = 0; index < 90; ++index) {
    NoteFixture note;
    note.title = "Note " + std::to_string(index);
    // Every ninth note has the longest text; the other lengths jump about below 40000, so note 40
    // has 39880 bytes and note 41 only 877. Neighbouring notes therefore meet the chunk borders at
    // very different places.
    const std::size_t length = index % 9 == 0 ? LongestNoteText : static_cast<std::size_t>(index * 997 % 40000);
    note.text.assign(length, static_cast<char>('a' + index % 26));
    note.extraBlocks = static_cast<std::uint8_t>(index % 7 == 3 ? 2 : 0);
    notes.push_back(note);
  }
  return LayOutNotesFile(20, notes);
}

// Walks source to its end. texts gets one entry per item, so the same index serves both vectors.
std::vector<SalvageItem> SalvageAll(const ByteReader& source, std::vector<std::string>& texts) {
  Salvage salvage = BeginSalvage(source);
  std::vector<SalvageItem> items;
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    items.push_back(item);
    texts.emplace_back(item.text);  // a view lasts only until the next step
  }
  return items;
}

}  // namespace

// Both ways a regular file's chunks are read: when the walk needs them, and
// ahead by the reader thread.
class FileSourceReads : public testing::TestWithParam<bool> {
 protected:
  // Opens name and reads it as the parameter says.
  static void Open(InputFile& file, const std::string& name) {
    ASSERT_TRUE(IsOk(OpenInputFile(file, name)));
    if (GetParam()) {
      // Called directly, not through readAheadWhenLarge, so the thread also runs for files below
      // ReadAheadThreadMinimum, such as the small one in the last test.
      ASSERT_TRUE(ReadInputAhead(file));
    }
  }
};

INSTANTIATE_TEST_SUITE_P(BothWays, FileSourceReads, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Ahead" : "AtNeed"; });

TEST_P(FileSourceReads, ViewsShowTheFileWhereverTheyLieAndWhateverIsKept) {
  TempDir dir;
  const std::string bytes = LargeFile().bytes;
  // A file that fitted the ring would soon be held whole, and the views would no longer make it
  // drop and reread chunks.
  ASSERT_GT(bytes.size(), 4 * InputBufferSize);
  WriteFile(dir / "in.lmn", bytes);
  InputFile file;
  Open(file, dir / "in.lmn");
  ByteReader source = InputFileReader(file);
  std::mt19937_64 random(12);
  const auto size = static_cast<std::int64_t>(bytes.size());
  for (int view = 0; view < 20000; ++view) {
    // The remainder by LongestByteSpan + 1 lets the longest span itself occur; one view in fifty
    // draws from that range, the rest stay below 600 bytes. A count of 0 can occur too.
    const auto count = static_cast<std::int64_t>(random() % (view % 50 == 0 ? LongestByteSpan + 1 : 600));
    const std::int64_t offset = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(size - count + 1));
    // Mostly a walk's place a little behind, sometimes far behind or ahead.
    const std::int64_t back = static_cast<std::int64_t>(random() % (view % 3 == 0 ? 2 * InputBufferSize : 70000));
    // A keepFrom past the offset, or below 0 near the file's start, must not change the bytes
    // delivered. The far distances reach almost 1 MiB back, more than the ring's 432 KiB, so
    // keeping everything from there on is impossible.
    source.keepFrom = view % 11 == 0 ? offset + 5 : offset - back;
    const unsigned char* got = BytesAt(source, offset, static_cast<std::size_t>(count));
    ASSERT_EQ(std::memcmp(got, bytes.data() + offset, static_cast<std::size_t>(count)), 0)
        << "view " << view << ": " << count << " bytes at " << offset << ", kept from " << source.keepFrom;
  }
  CloseInputFile(file);
}

TEST_P(FileSourceReads, ASalvageThroughTheFileIsTheSalvageOfItsBytes) {
  const LaidOutFile original = LargeFile();
  DamagedFile intact = Undamaged(original);
  DamagedFile damaged = Undamaged(original);
  OverwriteWithNoise(damaged, static_cast<std::size_t>(original.places[30].offset) + 120, 40, 7);
  OverwriteWithZeros(damaged, static_cast<std::size_t>(original.places[61].offset), 3000);
  // The cut comes last, after the places of the undamaged layout have been used as offsets.
  CutAt(damaged, damaged.bytes.size() - 100);
  for (const DamagedFile* case_ : {&intact, &damaged}) {
    TempDir dir;
    WriteFile(dir / "in.lmn", case_->bytes);
    InputFile file;
    Open(file, dir / "in.lmn");
    std::vector<std::string> fromFile, fromMemory;
    const std::vector<SalvageItem> viaFile = SalvageAll(InputFileReader(file), fromFile);
    const std::vector<SalvageItem> viaMemory = SalvageAll(MemoryByteReader(case_->bytes), fromMemory);
    CloseInputFile(file);
    ASSERT_EQ(viaFile.size(), viaMemory.size()) << case_->name;
    // Two empty or very short lists would also agree; of the 90 notes laid out, more than 80 items
    // must be found even in the damaged file.
    ASSERT_GT(viaFile.size(), 80u);
    for (std::size_t index = 0; index < viaFile.size(); ++index) {
      EXPECT_EQ(viaFile[index].kind, viaMemory[index].kind) << index;
      EXPECT_EQ(viaFile[index].offset, viaMemory[index].offset) << index;
      EXPECT_EQ(viaFile[index].end, viaMemory[index].end) << index;
      EXPECT_EQ(viaFile[index].header.bytes, viaMemory[index].header.bytes) << index;
      EXPECT_EQ(fromFile[index], fromMemory[index]) << index;
    }
  }
}

TEST_P(FileSourceReads, AFileThatGrowsOrShrinksIsReadAsItIsWhenTheWalkGetsThere) {
  // Its end read first, then bytes appended: a read past the old end finds
  // them, in the chunk that ended short and in the next. Then cut short: a
  // read beyond what was read before ends where the file ends now.
  TempDir dir;
  std::string bytes(InputChunkSize + 5000, '\0');
  // InputChunkSize is a multiple of 256, so i * 7 alone would repeat exactly from chunk to chunk.
  // The i / 4099 term shifts the pattern, and bytes taken from the wrong chunk show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4099);
  WriteFile(dir / "in.lmn", bytes);
  InputFile file;
  Open(file, dir / "in.lmn");
  ByteReader source = InputFileReader(file);
  const auto size = static_cast<std::int64_t>(bytes.size());
  // The file has 152456 bytes, so its second chunk holds only 5000. The read starts 100 bytes
  // before the end and asks for 300, which leaves that chunk marked as ended short.
  Result<ByteSpan> read = ReadBytes(source, size - 100, 300);
  ASSERT_TRUE(IsOk(read.status));
  EXPECT_EQ(read.value.count, 100u);
  EXPECT_EQ(read.value.end, size);

  std::string more(2 * InputChunkSize, '\0');
  for (std::size_t i = 0; i < more.size(); ++i) more[i] = static_cast<char>(i * 13 + 1);
  {
    // The inner block closes the stream, which writes out its buffer before the reads below.
    std::ofstream append(dir / "in.lmn", std::ios::binary | std::ios::app);
    append.write(more.data(), static_cast<std::streamsize>(more.size()));
  }
  const std::string grown = bytes + more;
  // The first offset, 152356, lies in the chunk that ended short, the second, 299862, in the one
  // after it, which begins at 294912.
  for (const std::int64_t offset : {size - 100, size + static_cast<std::int64_t>(InputChunkSize) - 50}) {
    read = ReadBytes(source, offset, 300);
    ASSERT_TRUE(IsOk(read.status)) << offset;
    ASSERT_GE(read.value.count, 300u) << offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.value.bytes), 300), grown.substr(static_cast<std::size_t>(offset), 300))
        << offset;
  }

  ASSERT_EQ(truncate((dir / "in.lmn").c_str(), 1000), 0);
  // Offset 884736 lies beyond even the grown file's 447368 bytes, so no chunk read earlier can
  // answer and the end has to come from the file as it is now.
  read = ReadBytes(source, 6 * static_cast<std::int64_t>(InputChunkSize), 300);
  ASSERT_TRUE(IsOk(read.status));
  EXPECT_EQ(read.value.count, 0u);
  EXPECT_EQ(read.value.end, 1000);
  CloseInputFile(file);
}
