#include "platform/input_reader.h"

#include <algorithm>

namespace {

static_assert(LongestByteSpan <= LongestInPlaceRead && LongestByteSpan <= InputChunkSpill, "a span fits the read-ahead");

// How far the file is known to hold bytes: its size last seen, or for a
// stream what its read-ahead holds.
std::int64_t HeldTo(const InputFile& file) {
  const std::int64_t buffered = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
  return file.stream ? buffered : std::max(buffered, file.knownSize);
}

// A walk looks a few notes ahead and then comes back for a text: a refill
// starts at keepFrom when the range asked for still fits after it, so that
// nothing is read twice and only the bytes from keepFrom on are moved.
// A regular file is read through its chunk ring, a stream through its read-ahead.
Result<ByteSpan> ReadFromInput(const ByteReader& reader, std::int64_t offset, std::size_t count) {
  InputFile& file = *static_cast<InputFile*>(reader.context);
  if (!file.stream) {
    if (InputSpanHolds(file, offset, count)) {
      const std::int64_t end = file.spanEnd;
      return {{file.spanBytes + (offset - file.spanFrom), static_cast<std::size_t>(end - offset), std::max(end, file.knownSize)}, {}};
    }
    const unsigned char* bytes = nullptr;
    std::size_t held = 0;
    std::int64_t stopped = 0;
    const Status read = ReadInputSpan(file, offset, count, reader.keepFrom, bytes, held, stopped);
    if (IsFailed(read)) return {{}, read};
    if (IsOk(read)) return {{bytes, held, std::max(offset + static_cast<std::int64_t>(held), file.knownSize)}, {}};
    // The file ended first: where it ends (where the read stopped, or the size when that is less).
    return {{held > 0 ? bytes : nullptr, held, std::min(stopped, InputFileSize(file))}, {}};
  }
  const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
  if (offset >= file.bufferOffset + static_cast<std::int64_t>(file.bufferStart) &&
      offset + static_cast<std::int64_t>(count) <= bufferEnd) {
    // All the read-ahead holds from offset on.
    const auto held = static_cast<std::size_t>(bufferEnd - offset);
    return {{file.buffer.get() + (offset - file.bufferOffset), held, HeldTo(file)}, {}};
  }
  const std::int64_t keepFrom = reader.keepFrom;
  const bool keeps = keepFrom <= offset && offset + static_cast<std::int64_t>(count) - keepFrom <=
                                               static_cast<std::int64_t>(LongestInPlaceRead);
  const std::int64_t start = keeps ? std::max<std::int64_t>(0, keepFrom) : offset;
  const auto wanted = static_cast<std::size_t>(offset - start) + count;
  SetInputPosition(file, start);
  const unsigned char* bytes = nullptr;
  const Status read = ReadInputInPlace(file, wanted, bytes);
  if (IsFailed(read)) return {{}, read};
  if (IsOk(read)) {
    const std::int64_t stopped = InputPosition(file);
    return {{bytes + (offset - start), static_cast<std::size_t>(stopped - offset), HeldTo(file)}, {}};
  }
  // The file ended first: what it delivered from offset on, and where it
  // ends (the position a short read stops at, or the size when that is less).
  const std::int64_t stopped = InputPosition(file);
  const std::int64_t end = std::min(stopped, InputFileSize(file));
  const std::int64_t held = std::clamp<std::int64_t>(stopped - offset, 0, static_cast<std::int64_t>(count));
  const unsigned char* from = held > 0 ? bytes + (offset - start) : nullptr;
  return {{from, static_cast<std::size_t>(held), end}, {}};
}

bool InputHolds(const ByteReader& reader, std::int64_t offset) {
  InputFile& file = *static_cast<InputFile*>(reader.context);
  SetInputPosition(file, offset);
  return !InputAtEnd(file);
}

}  // namespace

ByteReader InputFileReader(InputFile& file) {
  const std::int64_t size = file.stream ? -1 : InputFileSize(file);
  if (file.readAheadWhenLarge && size >= ReadAheadThreadMinimum) ReadInputAhead(file);
  return {&file, ReadFromInput, InputHolds, size};
}
