#include "salvage/file_source.h"

#include <algorithm>

namespace {

// The salvage walk looks a few notes ahead and then comes back for a text:
// a refill keeps this much of what lies before the range asked for.
constexpr std::int64_t ViewBackMargin = 256 * 1024;
static_assert(ViewBackMargin + MaxSourceView <= LongestInPlaceRead, "a view fits the read-ahead after its margin");

const unsigned char* ViewInput(void* context, std::int64_t offset, std::size_t count) {
  InputFile& file = *static_cast<InputFile*>(context);
  const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
  // The read-ahead holds the file's bytes from bufferOffset + bufferStart on.
  if (file.bufferLength > file.bufferStart && offset >= file.bufferOffset + static_cast<std::int64_t>(file.bufferStart) &&
      offset + static_cast<std::int64_t>(count) <= bufferEnd) {
    return file.buffer.get() + (offset - file.bufferOffset);
  }
  const std::int64_t start = std::max<std::int64_t>(0, offset - ViewBackMargin);
  const auto wanted = static_cast<std::size_t>(offset - start) + count;
  const std::int64_t available = file.knownSize - start;
  const std::size_t fill =
      std::max(wanted, static_cast<std::size_t>(std::min<std::int64_t>(available, LongestInPlaceRead)));
  SetInputPosition(file, start);
  const unsigned char* bytes = nullptr;
  const IoResult result = ReadInputInPlace(file, fill, bytes);
  if (!IsComplete(result)) FatalIoFailure(result, FailureSite::InputRead);
  return bytes + (offset - start);
}

}  // namespace

ByteSource InputFileByteSource(InputFile& file) { return {&file, ViewInput, InputFileSize(file)}; }
