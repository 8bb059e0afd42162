#include "platform/input_file.h"
#include "platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>
#include <vector>

#include "testkit/test_support.h"

namespace {

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is (7936
// + 1) & 0xFF = 1. A read that lands 256 bytes off therefore shows up as a mismatch.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return bytes;
}

// Writes size bytes of the pattern as dir/in and opens it as file.
std::string OpenPatternInput(const TempDir& dir, std::size_t size, InputFile& file) {
  const std::string bytes = Pattern(size);
  WriteFile(dir / "in", bytes);
  EXPECT_TRUE(IsOk(OpenInputFile(file, dir / "in")));
  return bytes;
}

// Opens name as a run does with its output: the file found there, or a new one.
Status OpenOutputAsFound(OutputFile& output, const std::string& name) {
  FileIdentity found;
  if (!IsOk(IdentifyName(name, found))) return CreateOutputFile(output, name);
  return OpenExistingOutputFile(output, name, found);
}

}  // namespace

TEST(InputFile, ReadsAcrossTheReadAheadAtEveryCutLength) {
  TempDir dir;
  const std::string bytes = Pattern(InputBufferSize + 300);
  WriteFile(dir / "in", bytes);
  // Reads of a header-like size, starting at offsets that straddle the read-ahead's end.
  for (std::size_t start : {std::size_t{0}, InputBufferSize - 100, InputBufferSize - 1, InputBufferSize}) {
    for (std::size_t count = 0; count <= 257; ++count) {
      InputFile file;
      ASSERT_TRUE(IsOk(OpenInputFile(file, dir / "in")));
      std::string got(count, '\0');
      SetInputPosition(file, static_cast<std::int64_t>(start));
      const Status result = ReadInput(file, got.data(), count);
      const std::size_t available = bytes.size() - start;
      if (count <= available) {
        ASSERT_TRUE(IsOk(result)) << start << "+" << count;
        ASSERT_EQ(got, bytes.substr(start, count));
        ASSERT_EQ(InputPosition(file), static_cast<std::int64_t>(start + count));
      } else {
        ASSERT_EQ(result.error, ShortReadError) << start << "+" << count;
        ASSERT_EQ(InputPosition(file), static_cast<std::int64_t>(bytes.size()));
      }
      CloseInputFile(file);
    }
  }
}

TEST(InputFile, LargeReadsAndPositionsBeyondTheEnd) {
  TempDir dir;
  InputFile file;
  const std::string bytes = OpenPatternInput(dir, 3 * InputBufferSize + 17, file);
  EXPECT_EQ(InputFileSize(file), static_cast<std::int64_t>(bytes.size()));

  std::string head(10, '\0');
  ASSERT_TRUE(IsOk(ReadInput(file, head.data(), head.size())));
  std::string big(2 * InputBufferSize, '\0');
  ASSERT_TRUE(IsOk(ReadInput(file, big.data(), big.size())));
  EXPECT_EQ(head + big, bytes.substr(0, head.size() + big.size()));

  std::string rest(bytes.size(), '\0');
  EXPECT_EQ(ReadInput(file, rest.data(), rest.size()).error, ShortReadError);
  EXPECT_EQ(InputPosition(file), static_cast<std::int64_t>(bytes.size()));

  SetInputPosition(file, static_cast<std::int64_t>(bytes.size()) + 1000);
  char one = 0;
  EXPECT_TRUE(IsOk(ReadInput(file, &one, 0)));
  EXPECT_EQ(ReadInput(file, &one, 1).error, ShortReadError);
  CloseInputFile(file);
}

TEST(InputFile, ReadsBeforeTheReadAheadAfterMovingBack) {
  TempDir dir;
  InputFile file;
  const std::string bytes = OpenPatternInput(dir, 2 * InputBufferSize + 50, file);
  for (std::size_t start : {InputBufferSize + 7, std::size_t{3}, InputBufferSize - 2, std::size_t{0}}) {
    std::string got(300, '\0');
    SetInputPosition(file, static_cast<std::int64_t>(start));
    ASSERT_TRUE(IsOk(ReadInput(file, got.data(), got.size()))) << start;
    EXPECT_EQ(got, bytes.substr(start, got.size())) << start;
  }
  CloseInputFile(file);
}

TEST(InputFile, InPlaceReadsKeepTheFilesPageOffset) {
  TempDir dir;
  InputFile file;
  const std::string bytes = OpenPatternInput(dir, 3 * InputBufferSize + 50, file);
  // In order, as a walk reads: within the read-ahead, across its end (the
  // held part moved, the rest read), after a skip, and the longest at the
  // worst page offset.
  const std::pair<std::size_t, std::size_t> reads[] = {{0, 300},
                                                       {4097, 5000},
                                                       {InputBufferSize - 10, 300},
                                                       {InputBufferSize + 5000, 70000},
                                                       {2 * InputBufferSize + FilePageSize - 1, LongestInPlaceRead}};
  for (const auto& [start, count] : reads) {
    SetInputPosition(file, static_cast<std::int64_t>(start));
    const unsigned char* got = nullptr;
    ASSERT_TRUE(IsOk(ReadInputInPlace(file, count, got))) << start;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(got) % FilePageSize, start % FilePageSize) << start;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), count), bytes.substr(start, count)) << start;
    EXPECT_EQ(InputPosition(file), static_cast<std::int64_t>(start + count));
  }
  CloseInputFile(file);
}

// A stream whose read fails where its read-ahead ends is not at its end: the
// failure is reported, not taken for the end of the notes.
TEST(InputFile, AStreamThatFailsAtTheReadAheadsEndIsNotAtItsEnd) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  InputFile file;
  ASSERT_TRUE(IsOk(OpenInputFile(file, fifo)));
  const std::string bytes = Pattern(InputBufferSize);
  const int descriptor = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // the reader is there: no wait
  ASSERT_GE(descriptor, 0);
  std::thread writer([&] {
    EXPECT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);
  });
  EXPECT_EQ(InputFileSize(file), static_cast<std::int64_t>(InputBufferSize));
  writer.join();
  // From here on every read of the stream fails.
  const int directory = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  ASSERT_EQ(dup2(directory, file.descriptor), file.descriptor);
  close(directory);
  SetInputPosition(file, static_cast<std::int64_t>(InputBufferSize));
  EXPECT_FALSE(InputAtEnd(file));
  char byte = 0;
  const Status read = ReadInput(file, &byte, 1);
  EXPECT_TRUE(IsFailed(read));
  EXPECT_EQ(read.error, EISDIR);
  CloseInputFile(file);
}

TEST(OutputFile, WritesSmallAndLargePiecesInOrder) {
  TempDir dir;
  WriteFile(dir / "out", "old contents that must go");
  OutputFile output;
  ASSERT_TRUE(IsOk(OpenOutputAsFound(output, dir / "out")));
  std::string expected;
  const std::string large = Pattern(OutputBufferSize + 5);
  for (int round = 0; round < 3; ++round) {
    WriteOutput(output, "line");
    WriteOutputLineEnd(output);
    WriteOutput(output, large);
    expected += "line\r\n" + large;
  }
  CloseOutputFile(output);
  EXPECT_EQ(ReadFile(dir / "out"), expected);
}

// What a conversion makes of one write, byte by byte: a CR LF pair becomes
// the line end, every other byte its table entry (or itself without a table).
std::string ConvertedBytes(const OutputConversion& conversion, std::string_view bytes) {
  std::string converted;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
      converted += conversion.lineEnd;
      ++at;
    } else if (conversion.charset != nullptr) {
      const Utf8Bytes& entry = (*conversion.charset)[static_cast<unsigned char>(bytes[at])];
      converted.append(entry.bytes, entry.length);
    } else {
      converted += bytes[at];
    }
  }
  return converted;
}

struct NamedConversion {
  const char* name;
  const char* charset;  // null: none
  std::string_view lineEnd;
};

// Sets whose lower half is ASCII, one that is not (EBCDIC), one with entries
// of more than four bytes (TSCII), and three made here: "made" with
// characters of four bytes and entries of the most bytes, "made four" with
// characters of four bytes only (packed), "made shifted" with a lower half that
// is not ASCII but for CR and LF (packed), with and without LF line ends.
constexpr NamedConversion Conversions[] = {
    {"LF", nullptr, "\n"},
    {"CP437", "CP437", "\r\n"},
    {"CP437 LF", "CP437", "\n"},
    {"CP1251 LF", "CP1251", "\n"},
    {"IBM037", "IBM037", "\r\n"},
    {"IBM037 LF", "IBM037", "\n"},
    {"TSCII LF", "TSCII", "\n"},
    {"CP1252", "CP1252", "\r\n"},
    {"made LF", "made", "\n"},
    {"made four", "made four", "\r\n"},
    {"made four LF", "made four", "\n"},
    {"made shifted LF", "made shifted", "\n"},
};

// Writes each piece in a write of its own through conversion (a third as
// lines, a third as short lines) and checks the file against the byte-by-byte
// conversion of every piece; with wide, through the wide vector instructions
// where the processor has them.
void ExpectConvertedWrites(const NamedConversion& named, bool wide, const std::vector<std::string>& pieces) {
  TempDir dir;
  CharsetTable table;
  OutputConversion conversion;
  conversion.wideVectors = wide;
  const std::string_view charset = named.charset != nullptr ? named.charset : "";
  if (charset == "made four" || charset == "made shifted") {
    for (unsigned byte = 0; byte < 256; ++byte) {
      const bool itself = byte == '\r' || byte == '\n' || (charset == "made four" && byte < 0x80);
      const char32_t character = itself ? byte : charset == "made four" ? 0x10000 + byte * 97 : 0x100 + byte * 7;
      table[static_cast<unsigned char>(byte)] = EncodeUtf8(character);
    }
    table.lowerHalfAscii = charset == "made four";
    PackCharset(table);
    ASSERT_TRUE(table.packed) << named.name;
    conversion.charset = &table;
  } else if (charset == "made") {
    // ASCII below 0x80; above, characters of four bytes and entries of the most bytes.
    for (unsigned byte = 0; byte < 256; ++byte) {
      table[static_cast<unsigned char>(byte)] = EncodeUtf8(byte < 0x80 ? byte : 0x10000 + byte * 97);
    }
    for (unsigned byte = 0xF0; byte < 256; ++byte) {
      Utf8Bytes& entry = table[static_cast<unsigned char>(byte)];
      entry.length = Utf8BytesLimit;
      for (std::size_t i = 0; i < Utf8BytesLimit; ++i) entry.bytes[i] = static_cast<char>('A' + (byte + i) % 26);
    }
    table.lowerHalfAscii = true;
    conversion.charset = &table;
  } else if (named.charset != nullptr) {
    ASSERT_EQ(LoadCharset(named.charset, table), "") << named.name;
    conversion.charset = &table;
  }
  conversion.lineEnd = named.lineEnd;
  OutputFile output;
  ASSERT_TRUE(IsOk(CreateOutputFile(output, dir / "out")));
  output.conversion = &conversion;
  std::string expected;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Every third piece as a line, its line end written after it; another
    // third as a short line, followed by bytes that the conversion changes.
    if (i % 3 == 2) {
      WriteOutputLine(output, pieces[i]);
      expected += ConvertedBytes(conversion, pieces[i]) + std::string(conversion.lineEnd);
    } else if (i % 3 == 1) {
      std::string followed = pieces[i];
      while (followed.size() < pieces[i].size() + ShortLineCopySize) followed += "\xE9\r\n\x80";
      WriteOutputShortLine(output, followed.data(), pieces[i].size(), followed.size());
      expected += ConvertedBytes(conversion, pieces[i]) + std::string(conversion.lineEnd);
    } else {
      WriteOutput(output, pieces[i]);
      expected += ConvertedBytes(conversion, pieces[i]);
    }
  }
  CloseOutputFile(output);
  const std::string written = ReadFile(dir / "out");
  const char* const path = wide ? " (wide)" : " (portable)";
  ASSERT_EQ(written.size(), expected.size()) << named.name << path;
  EXPECT_TRUE(written == expected) << named.name << path << ": first difference at "
                                   << std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
}

// A regular file is held by one run at a time; a device takes many at once.
TEST(OutputFile, OnlyARegularFileIsLocked) {
  TempDir dir;
  WriteFile(dir / "out", "");
  for (const std::string& name : {dir / "out", std::string("/dev/null")}) {
    OutputFile first;
    OutputFile second;
    ASSERT_TRUE(IsOk(OpenOutputAsFound(first, name))) << name;
    const Status again = OpenOutputAsFound(second, name);
    if (name == "/dev/null") {
      EXPECT_TRUE(IsOk(again)) << name;
      CloseOutputFile(second);
    } else {
      EXPECT_EQ(again.error, EWOULDBLOCK) << name;
    }
    CloseOutputFile(first);
  }
}

TEST(OutputFile, OpeningShowsTheInputUntouched) {
  TempDir dir;
  WriteFile(dir / "in", "precious");
  ASSERT_EQ(link((dir / "in").c_str(), (dir / "hard").c_str()), 0);
  WriteFile(dir / "other", "");
  InputFile input;
  ASSERT_TRUE(IsOk(OpenInputFile(input, dir / "in")));
  for (const auto& [name, isInput] : {std::pair{"in", true}, std::pair{"hard", true}, std::pair{"other", false}}) {
    OutputFile output;
    ASSERT_TRUE(IsOk(OpenOutputAsFound(output, dir / name))) << name;
    EXPECT_EQ(SameFile(output.identity, input.identity), isInput) << name;
    CloseOutputFile(output);
  }
  CloseInputFile(input);
  EXPECT_EQ(ReadFile(dir / "in"), "precious");
}

TEST(Files, FailuresAreTheSystemsErrorNumbers) {
  TempDir dir;
  FileIdentity identity;
  EXPECT_EQ(IdentifyName(dir / "missing", identity).error, ENOENT);
  ASSERT_TRUE(IsOk(IdentifyName(dir.path, identity)));
  EXPECT_TRUE(identity.directory);
  EXPECT_FALSE(identity.regular);
  InputFile input;
  const Status missing = OpenInputFile(input, dir / "missing");
  EXPECT_TRUE(IsFailed(missing));
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(input.buffer, nullptr) << "a failed opening keeps no buffer";
  OutputFile output;
  const Status directory = OpenOutputAsFound(output, dir.path);
  EXPECT_TRUE(IsFailed(directory));
  EXPECT_EQ(directory.error, EISDIR);
  EXPECT_EQ(output.buffer, nullptr);
  EXPECT_EQ(CreateOutputFile(output, dir.path).error, EEXIST);
  EXPECT_EQ(output.buffer, nullptr);
}

TEST(OutputFile, EraseTouchesOnlyTheFileThisRunMade) {
  TempDir dir;

  // Our file, still in place: erased.
  OutputFile output;
  ASSERT_TRUE(IsOk(OpenOutputAsFound(output, dir / "out")));
  CloseOutputFile(output);
  EraseOutputFile(dir / "out", output.identity);
  EXPECT_FALSE(PathExists(dir / "out"));

  // Replaced by another file meanwhile: kept.
  ASSERT_TRUE(IsOk(OpenOutputAsFound(output, dir / "out")));
  CloseOutputFile(output);
  WriteFile(dir / "other", "someone else's");
  ASSERT_EQ(rename((dir / "other").c_str(), (dir / "out").c_str()), 0);
  EraseOutputFile(dir / "out", output.identity);
  EXPECT_EQ(ReadFile(dir / "out"), "someone else's");

  // Removed by someone else meanwhile: nothing to do, and no failure.
  ASSERT_TRUE(IsOk(OpenOutputAsFound(output, dir / "gone")));
  CloseOutputFile(output);
  ASSERT_EQ(unlink((dir / "gone").c_str()), 0);
  EraseOutputFile(dir / "gone", output.identity);
  EXPECT_FALSE(PathExists(dir / "gone"));

  // Reached through a symbolic link: neither the link nor the file goes.
  ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
  WriteFile(dir / "target", "");
  ASSERT_TRUE(IsOk(OpenOutputAsFound(output, dir / "link")));
  CloseOutputFile(output);
  EraseOutputFile(dir / "link", output.identity);
  EXPECT_TRUE(PathExists(dir / "link"));
  EXPECT_TRUE(PathExists(dir / "target"));

  // Not a regular file: never deleted.
  ASSERT_TRUE(IsOk(OpenOutputAsFound(output, "/dev/null")));
  EXPECT_FALSE(output.identity.regular);
  CloseOutputFile(output);
}

// Every byte a conversion may change, alone and in pairs, at every offset of
// writes of every length up to past two vectors and of some longer ones
// (about the most a short piece is), and a CR at a write's end.
TEST(OutputConversion, ChangesTheSameBytesAtEveryOffset) {
  const std::string changed[] = {"\xE9", "\x80", "\xFF", "\r", "\n", "\r\n", "\r\r\n", "\xE9\r\n", "\xD4\xAB"};
  std::vector<std::string> pieces;
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 40; ++length) lengths.push_back(length);
  for (const std::size_t length : {63, 100, 111, 112, 127, 128, 129, 140}) lengths.push_back(length);
  for (const std::size_t length : lengths) {
    for (const std::string& bytes : changed) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string piece(length, 'a');
        for (std::size_t i = 0; i < length; ++i) piece[i] = static_cast<char>('a' + (i * 7) % 26);
        piece.insert(at, bytes);
        if (length % 3 == 0) piece.insert(piece.size() - (length - at) / 2, bytes);
        pieces.push_back(piece);
      }
    }
  }
  std::string everyByte;
  // And every byte beside a zero, a CR LF and 8-bit bytes, so that vectors of
  // them mix changed bytes, zeros and line ends.
  std::string mixed;
  for (int byte = 0; byte < 256; ++byte) {
    everyByte += static_cast<char>(byte);
    mixed += std::string{static_cast<char>(byte), '\0', '\r', '\n', '\xE9', static_cast<char>(255 - byte), '\xB0'};
  }
  pieces.push_back(everyByte);
  pieces.push_back(everyByte + everyByte);
  pieces.push_back(mixed);
  for (const NamedConversion& named : Conversions) {
    for (const bool wide : {true, false}) ExpectConvertedWrites(named, wide, pieces);
  }
}

// Prose with 8-bit letters and CR LF, in writes of many sizes, so that runs,
// changed bytes and line ends all meet the end of a buffer.
TEST(OutputConversion, FillsEveryBufferExactly) {
  std::string text;
  for (std::size_t i = 0; text.size() < 3 * OutputBufferSize + 1000; ++i) {
    text += static_cast<char>('a' + (i * 11) % 26);
    if (i % 37 == 0) text += "\r\n";
    if (i % 53 == 0) text += static_cast<char>(0xE9);
    if (i % 401 == 0) text += static_cast<char>(0xAB);
  }
  const std::size_t sizes[] = {1, 2, 7, 15, 16, 17, 31, 100, 4095, OutputBufferSize - 3, OutputBufferSize + 5};
  std::vector<std::string> pieces;
  for (std::size_t at = 0, turn = 0; at < text.size(); ++turn) {
    const std::size_t size = std::min(sizes[turn % std::size(sizes)], text.size() - at);
    pieces.push_back(text.substr(at, size));
    at += size;
  }
  for (const NamedConversion& named : Conversions) {
    for (const bool wide : {true, false}) ExpectConvertedWrites(named, wide, pieces);
  }
}
