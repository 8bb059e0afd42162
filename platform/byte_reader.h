// A file seen as bytes at offsets: the one interface through which every walk
// of a notes file reads, whatever holds the bytes (an open input file, memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/result.h"

// Bytes a read delivered: count of them may be read from bytes on, valid until
// the next read: at least as many as asked (more where the reader holds more
// in one piece, so that a walk reads a note's header and text at once), or
// fewer where the file ends first. The file holds bytes up to end at least
// (so that a walk need not ask again before it); after a short read, end is
// where the file ends.
struct ByteSpan {
  const unsigned char* bytes = nullptr;
  std::size_t count = 0;
  std::int64_t end = 0;
};

// The longest span a reader delivers at once.
inline constexpr std::size_t LongestByteSpan = 65535 + 257;

struct ByteReader;

// Reads count bytes (at most LongestByteSpan) from offset on: all of them (or
// more), or fewer where the file ends first, or a failed status. A reader that reads
// ahead keeps the bytes from reader.keepFrom on when it can: the lowest
// offset its caller may still come back to.
using ReadBytesOperation = Result<ByteSpan> (*)(const ByteReader& reader, std::int64_t offset, std::size_t count);

// True when the file holds a byte at offset; its size is asked anew once
// offset has reached the size last seen, so the end is where the file ends
// now. Reads nothing from a regular file.
using HoldsByteOperation = bool (*)(const ByteReader& reader, std::int64_t offset);

struct ByteReader {
  void* context = nullptr;
  ReadBytesOperation read = nullptr;
  HoldsByteOperation holds = nullptr;
  // The file's size when the reader was made; -1 for a stream, whose end is
  // known only once a read finds it.
  std::int64_t size = -1;
  std::int64_t keepFrom = 0;  // set by a walk to where it stands
};

inline Result<ByteSpan> ReadBytes(const ByteReader& reader, std::int64_t offset, std::size_t count) {
  return reader.read(reader, offset, count);
}

inline bool HoldsByte(const ByteReader& reader, std::int64_t offset) { return reader.holds(reader, offset); }

// A reader over bytes held in memory, which must outlive it.
ByteReader MemoryByteReader(std::string_view bytes);
