#include "salvage/file_source.h"

#include <algorithm>

#include "platform/fatal.h"

namespace {

static_assert(MaxSourceView <= LongestInPlaceRead, "a view fits the read-ahead");

// A walk looks a few notes ahead and then comes back for a text: a refill
// starts at keepFrom when the range asked for still fits after it, so that
// nothing is read twice and only the bytes from keepFrom on are moved.
const unsigned char* ViewInput(void* context, std::int64_t offset, std::size_t count, std::int64_t keepFrom) {
  InputFile& file = *static_cast<InputFile*>(context);
  const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
  // The read-ahead holds the file's bytes from bufferOffset + bufferStart on.
  if (file.bufferLength > file.bufferStart && offset >= file.bufferOffset + static_cast<std::int64_t>(file.bufferStart) &&
      offset + static_cast<std::int64_t>(count) <= bufferEnd) {
    return file.buffer.get() + (offset - file.bufferOffset);
  }
  const bool keeps = keepFrom <= offset && offset + static_cast<std::int64_t>(count) - keepFrom <=
                                               static_cast<std::int64_t>(LongestInPlaceRead);
  const std::int64_t start = keeps ? std::max<std::int64_t>(0, keepFrom) : offset;
  const auto wanted = static_cast<std::size_t>(offset - start) + count;
  const std::int64_t available = file.knownSize - start;
  const std::size_t fill =
      std::max(wanted, static_cast<std::size_t>(std::min<std::int64_t>(available, LongestInPlaceRead)));
  SetInputPosition(file, start);
  const unsigned char* bytes = nullptr;
  const Status result = ReadInputInPlace(file, fill, bytes);
  if (!IsOk(result)) FatalFailure(result, FailureSite::InputRead);
  return bytes + (offset - start);
}

}  // namespace

ByteSource InputFileByteSource(InputFile& file) { return {&file, ViewInput, InputFileSize(file)}; }
