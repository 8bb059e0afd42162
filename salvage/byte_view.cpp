#include "salvage/byte_view.h"

#include "platform/fatal.h"

#include <algorithm>

namespace {

Result<ByteSpan> ReadAhead(const ByteReader& reader, std::int64_t offset, std::size_t count) {
  ByteReader behind = *static_cast<const ByteReader*>(reader.context);
  behind.keepFrom = std::min(behind.keepFrom, reader.keepFrom);
  return ReadBytes(behind, offset, count);
}

bool HoldsAhead(const ByteReader& reader, std::int64_t offset) {
  return HoldsByte(*static_cast<const ByteReader*>(reader.context), offset);
}

}  // namespace

ByteReader ReaderAhead(const ByteReader& behind) {
  return {const_cast<ByteReader*>(&behind), ReadAhead, HoldsAhead, behind.size, behind.keepFrom};
}

void FailSalvageRead(Status failure) {
  FatalFailure(failure, FailureSite::InputRead);
}

// The search's read of every header it looks at: its own code, not a call of
// SpanAt, which costs the search a few per cent.
const unsigned char* BytesAt(const ByteReader& reader, std::int64_t offset, std::size_t count) {
  const Result<ByteSpan> read = ReadBytes(reader, offset, count);
  if (read.status.error != 0) FailSalvageRead(read.status);
  if (read.value.count < count) FailSalvageRead({ShortReadError, 0});
  return read.value.bytes;
}
