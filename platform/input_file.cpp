#include "platform/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/fatal.h"
#include "platform/standard_streams.h"

namespace {

// Reads at offset until count bytes arrived or the file ended; delivered is
// what arrived.
Status ReadAt(int descriptor, unsigned char* destination, std::size_t count, std::int64_t offset,
                std::size_t& delivered) {
  delivered = 0;
  while (delivered < count) {
    const ssize_t got = pread(descriptor, destination + delivered, count - delivered, offset + static_cast<std::int64_t>(delivered));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FailedStatus(errno);
    if (got == 0) return ShortReadStatus();
    delivered += static_cast<std::size_t>(got);
  }
  return StatusOk;
}

// One read from a stream: the count delivered, 0 at its end, or failed, the
// failure kept as the stream's error. The stream is waited on first: a FIFO
// opened without waiting (or a stream left non-blocking by whoever gave it)
// would otherwise read as ended, or fail, before its writer has written.
Result<std::size_t> ReadFromStream(InputFile& file, unsigned char* destination, std::size_t count) {
  for (;;) {
    pollfd ready{file.descriptor, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
      file.streamError = errno;
      return {0, FailedStatus(errno)};
    }
    const ssize_t got = read(file.descriptor, destination, count);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got < 0) {
      file.streamError = errno;
      return {0, FailedStatus(errno)};
    }
    if (got == 0) file.streamEnded = true;
    file.streamRead += got;
    return {static_cast<std::size_t>(got), StatusOk};
  }
}

// The read-ahead of a stream: keeps what it holds from the position on at its
// start, reaches a position beyond it by reading, then reads until it is full
// or the stream ends (short).
Status RefillStream(InputFile& file) {
  if (file.streamError != 0) return FailedStatus(file.streamError);
  if (file.position < file.bufferOffset) return FailedStatus(ESPIPE);
  const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
  std::size_t kept = 0;
  if (file.position < bufferEnd) {
    kept = static_cast<std::size_t>(bufferEnd - file.position);
    std::memmove(file.buffer.get(), file.buffer.get() + (file.position - file.bufferOffset), kept);
  }
  for (std::int64_t skip = file.position - bufferEnd; skip > 0 && !file.streamEnded;) {
    const Result<std::size_t> got =
        ReadFromStream(file, file.buffer.get(), static_cast<std::size_t>(std::min<std::int64_t>(skip, InputBufferSize)));
    if (!IsOk(got.status)) return got.status;
    skip -= static_cast<std::int64_t>(got.value);
  }
  file.bufferOffset = file.position;
  file.bufferStart = 0;
  file.bufferLength = kept;
  while (file.bufferLength < InputBufferSize && !file.streamEnded) {
    const Result<std::size_t> got =
        ReadFromStream(file, file.buffer.get() + file.bufferLength, InputBufferSize - file.bufferLength);
    if (!IsOk(got.status)) return got.status;
    file.bufferLength += got.value;
  }
  return file.bufferLength == InputBufferSize ? StatusOk : ShortReadStatus();
}

// Reads ahead from the position to the end of the buffer, which then starts
// at the position's page. Bytes from the position on that the buffer already
// holds are moved, not read again; they keep their offset within the page.
// Short when the file ends before the buffer is full. A stream keeps its own
// read-ahead.
Status RefillReadAhead(InputFile& file) {
  if (file.stream) return RefillStream(file);
  const std::int64_t pageStart = file.position - file.position % static_cast<std::int64_t>(FilePageSize);
  const auto start = static_cast<std::size_t>(file.position - pageStart);
  const std::int64_t heldEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
  std::size_t kept = 0;
  if (file.position >= file.bufferOffset + static_cast<std::int64_t>(file.bufferStart) && file.position < heldEnd) {
    kept = static_cast<std::size_t>(heldEnd - file.position);
    std::memmove(file.buffer.get() + start, file.buffer.get() + (file.position - file.bufferOffset), kept);
  }
  file.bufferOffset = pageStart;
  file.bufferStart = start;
  file.bufferLength = start + kept;
  std::size_t delivered = 0;
  const Status result = ReadAt(file.descriptor, file.buffer.get() + file.bufferLength,
                                 InputBufferSize - file.bufferLength,
                                 pageStart + static_cast<std::int64_t>(file.bufferLength), delivered);
  file.bufferLength += delivered;
  return result;
}

// Takes descriptor (from open(), or -1 when that failed) as the input, at
// position 0, once its status is known; the buffer is reserved. On failure
// the buffer is released and, when ours, the descriptor closed. A stream is
// anything but a regular file or block device, and always standard input.
Status StartInput(InputFile& file, int descriptor, bool ours) {
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    const int error = errno;
    if (descriptor >= 0 && ours) close(descriptor);
    file.buffer.reset();
    return FailedStatus(error);
  }
  file.descriptor = descriptor;
  file.identity = IdentityOf(status);
  file.position = 0;
  file.bufferOffset = 0;
  file.bufferStart = 0;
  file.bufferLength = 0;
  file.knownSize = -1;
  file.stream = !ours || (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode));
  file.streamEnded = false;
  file.streamRead = 0;
  file.streamError = 0;
  return StatusOk;
}

}  // namespace

Status ReadFileStart(const std::string& name, void* bytes, std::size_t count) {
  if (!NameReachesSystem(name)) return FailedStatus(ENOENT);
  // O_NONBLOCK: a FIFO or a terminal does not hold the look up; it is no
  // regular file, and its pread fails.
  const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return FailedStatus(errno);
  std::size_t delivered = 0;
  const Status result = ReadAt(descriptor, static_cast<unsigned char*>(bytes), count, 0, delivered);
  close(descriptor);  // only read: a failed close loses nothing
  return result;
}

Status OpenInputFile(InputFile& file, const std::string& name) {
  if (!NameReachesSystem(name)) return FailedStatus(ENOENT);
  file.buffer.reset(static_cast<unsigned char*>(ReservePageAligned(InputBufferSize)));
  if (!file.buffer) return FailedStatus(ENOMEM);
  // O_NONBLOCK: a FIFO opens at once, and its reads wait for the writer (see
  // ReadFromStream); for regular files it changes nothing.
  return StartInput(file, open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY), true);
}

Status OpenStandardInput(InputFile& file) {
  file.buffer.reset(static_cast<unsigned char*>(ReservePageAligned(InputBufferSize)));
  if (!file.buffer) return FailedStatus(ENOMEM);
  if (const Status readable = StandardStreamOpenFor(STDIN_FILENO, O_WRONLY); !IsOk(readable)) {
    file.buffer.reset();
    return readable;
  }
  return StartInput(file, STDIN_FILENO, false);
}

std::int64_t InputFileSize(InputFile& file) {
  if (file.stream) {
    const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
    // A failure is kept for the next read to report; until then the stream
    // has no known end, so that no caller takes it for a short file.
    if (file.position >= bufferEnd && !file.streamEnded && file.streamError == 0) RefillStream(file);
    if (file.streamError != 0) {
      file.knownSize = std::numeric_limits<std::int64_t>::max();
    } else {
      file.knownSize = file.streamEnded ? file.streamRead : file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
    }
    return file.knownSize;
  }
  struct stat status {};
  if (fstat(file.descriptor, &status) != 0) FatalFailure(FailedStatus(errno), FailureSite::InputSizeQuery);
  file.knownSize = status.st_size;
  return status.st_size;
}

bool InputAtEnd(InputFile& file) {
  if (file.position < file.knownSize) return false;
  // A stream that failed, before or in this query, is not at its end: the
  // next read reports the failure.
  if (file.streamError != 0) return false;
  const std::int64_t size = InputFileSize(file);
  return file.streamError == 0 && file.position >= size;
}

std::int64_t InputPosition(const InputFile& file) { return file.position; }

void SetInputPosition(InputFile& file, std::int64_t position) { file.position = position; }

Status ReadInput(InputFile& file, void* destination, std::size_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  while (count > 0) {
    const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
    if (file.position >= file.bufferOffset + static_cast<std::int64_t>(file.bufferStart) && file.position < bufferEnd) {
      const auto start = static_cast<std::size_t>(file.position - file.bufferOffset);
      const std::size_t take = std::min(count, file.bufferLength - start);
      std::memcpy(out, file.buffer.get() + start, take);
      out += take;
      count -= take;
      file.position += static_cast<std::int64_t>(take);
      continue;
    }
    // Large reads go straight to the destination; small ones refill the buffer.
    if (count >= InputBufferSize && !file.stream) {
      std::size_t delivered = 0;
      const Status result = ReadAt(file.descriptor, out, count, file.position, delivered);
      file.position += static_cast<std::int64_t>(delivered);
      return result;
    }
    const Status refilled = RefillReadAhead(file);
    if (IsFailed(refilled)) return refilled;
    if (file.bufferLength == file.bufferStart) return ShortReadStatus();
  }
  return StatusOk;
}

Status ReadInputInPlace(InputFile& file, std::size_t count, const unsigned char*& bytes) {
  const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
  if (file.position < file.bufferOffset + static_cast<std::int64_t>(file.bufferStart) ||
      file.position + static_cast<std::int64_t>(count) > bufferEnd) {
    // Refill from the position on, so that the whole range lies in the buffer.
    const Status refilled = RefillReadAhead(file);
    if (IsFailed(refilled)) return refilled;
  }
  if (file.position > file.bufferOffset + static_cast<std::int64_t>(file.bufferLength)) return ShortReadStatus();  // ended before it
  const auto start = static_cast<std::size_t>(file.position - file.bufferOffset);
  bytes = file.buffer.get() + start;
  const std::size_t delivered = std::min(count, file.bufferLength - start);
  file.position += static_cast<std::int64_t>(delivered);
  return delivered == count ? StatusOk : ShortReadStatus();
}

void CloseInputFile(InputFile& file) {
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  file.buffer.reset();
  file.bufferStart = 0;
  file.bufferLength = 0;
  if (close(descriptor) != 0) FatalFailure(FailedStatus(errno), FailureSite::InputClose);
}
