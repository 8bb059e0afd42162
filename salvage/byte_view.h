// The salvage's reads: a file of known size, read anywhere. A caller asks only
// for ranges inside the file of at most LongestByteSpan bytes; a failed read,
// or one that finds the file shorter than it was, ends the run with the fatal
// report, as any failed read of an input that was accepted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_reader.h"

// The count bytes from offset on, valid until the next read.
const unsigned char* BytesAt(const ByteReader& reader, std::int64_t offset, std::size_t count);

// Ends the run with the fatal report of a read that failed with failure.
[[noreturn]] void FailSalvageRead(Status failure);

// As BytesAt, with all the reader delivered from offset on: count bytes or
// more. Inline: a walk of short notes makes one such read a note, and the
// span then goes to its caller without a copy.
inline ByteSpan SpanAt(const ByteReader& reader, std::int64_t offset, std::size_t count) {
  const Result<ByteSpan> read = ReadBytes(reader, offset, count);
  if (read.status.error != 0) [[unlikely]] FailSalvageRead(read.status);
  if (read.value.count < count) [[unlikely]] FailSalvageRead({ShortReadError, 0});
  return read.value;
}

// A reader over the file of behind (which must outlive it) for a walk that
// runs ahead of behind's: a read that refills keeps the bytes from the lower
// of the two readers' keepFrom on, so that the walk behind finds its bytes
// still there and nothing is read twice.
ByteReader ReaderAhead(const ByteReader& behind);
