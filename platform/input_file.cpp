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
#include "platform/reader_thread.h"
#include "platform/standard_streams.h"

namespace {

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

static_assert(InputChunks <= MostReadsHandedOver, "every free slot can be handed over");

// The slot of the chunk index places after the oldest.
std::size_t SlotOf(const InputFile& file, std::size_t index) { return (file.chunkSlot + index) % InputChunks; }

std::int64_t ChunkOffset(const InputFile& file, std::size_t index) {
  return file.chunkFirst + static_cast<std::int64_t>(index * InputChunkSize);
}

// Lets go of the chunks handed over and not collected.
void DropHandedChunks(InputFile& file) {
  DropHandedOverReads();
  file.chunksHanded = 0;
}

// Empties the ring, which then starts at first.
void ResetChunks(InputFile& file, std::int64_t first) {
  file.spanTo = -1;
  DropHandedChunks(file);
  file.chunksHeld = 0;
  file.chunksEnded = false;
  file.chunkFirst = first;
}

void DropChunks(InputFile& file) { ResetChunks(file, 0); }

// Hands over the chunk that follows those in the ring, into its slot.
void HandOverChunk(InputFile& file) {
  const std::size_t index = file.chunksHeld + file.chunksHanded;
  HandOverRead(file.descriptor, file.buffer.get() + SlotOf(file, index) * InputChunkSize, InputChunkSize,
               ChunkOffset(file, index), file.readAhead);
  file.chunksHanded += 1;
}

// Hands over the chunks that follow, into the free slots, up to the size last
// seen: beyond it, a chunk is read only when needed, so that no read is made
// ahead that a read at need would not make.
void HandOverChunks(InputFile& file) {
  while (!file.chunksEnded && file.chunksHeld + file.chunksHanded < InputChunks &&
         ChunkOffset(file, file.chunksHeld + file.chunksHanded) < file.knownSize) {
    HandOverChunk(file);
  }
}

// Collects the oldest chunk handed over. A failure lets go of those after it,
// so that the next call reads from that chunk again; so does a short chunk,
// the file's end as it was read.
Status CollectChunk(InputFile& file) {
  std::size_t delivered = 0;
  const Status read = CollectRead(delivered);
  file.chunksHanded -= 1;
  if (IsFailed(read)) {
    DropHandedChunks(file);
    return read;
  }
  file.chunkLength[SlotOf(file, file.chunksHeld)] = delivered;
  file.chunksHeld += 1;
  if (delivered < InputChunkSize) {
    file.chunksEnded = true;
    DropHandedChunks(file);
  }
  return StatusOk;
}

// Collects chunks until the ring holds the one index places after the oldest
// (or a short one before it).
Status CollectThrough(InputFile& file, std::size_t index) {
  while (file.chunksHeld <= index && !file.chunksEnded) {
    if (file.chunksHanded == 0) HandOverChunks(file);
    if (file.chunksHanded == 0) HandOverChunk(file);  // at or past the size last seen
    const Status read = CollectChunk(file);
    if (IsFailed(read)) return read;
  }
  return StatusOk;
}

// Reads on in the newest chunk, which ended short, from where it ended; a
// failure leaves it as it was.
Status ContinueShortChunk(InputFile& file) {
  const std::size_t slot = SlotOf(file, file.chunksHeld - 1);
  const std::size_t length = file.chunkLength[slot];
  HandOverRead(file.descriptor, file.buffer.get() + slot * InputChunkSize + length, InputChunkSize - length,
               ChunkOffset(file, file.chunksHeld - 1) + static_cast<std::int64_t>(length), false);
  std::size_t delivered = 0;
  const Status read = CollectRead(delivered);
  if (IsFailed(read)) return read;
  file.chunkLength[slot] = length + delivered;
  file.chunksEnded = file.chunkLength[slot] < InputChunkSize;
  return StatusOk;
}

// Where the bytes held in one piece from the chunk index places after the
// oldest end: over the following slots up to the ring's last, then over the
// start of its first, copied behind the last, up to wanted.
std::int64_t HeldInOnePiece(InputFile& file, std::size_t index, std::int64_t wanted) {
  std::size_t slot = SlotOf(file, index);
  std::int64_t end = ChunkOffset(file, index) + static_cast<std::int64_t>(file.chunkLength[slot]);
  while (file.chunkLength[slot] == InputChunkSize && index + 1 < file.chunksHeld && slot + 1 < InputChunks) {
    index += 1;
    slot += 1;
    end += static_cast<std::int64_t>(file.chunkLength[slot]);
  }
  if (end < wanted && file.chunkLength[slot] == InputChunkSize && index + 1 < file.chunksHeld) {
    const auto copied = static_cast<std::size_t>(std::min<std::int64_t>({wanted - end, static_cast<std::int64_t>(file.chunkLength[0]), static_cast<std::int64_t>(InputChunkSpill)}));
    std::memcpy(file.buffer.get() + InputChunks * InputChunkSize, file.buffer.get(), copied);
    end += static_cast<std::int64_t>(copied);
  }
  return end;
}

// Reads ahead from the position to the end of the buffer, which then starts
// at the position's page. Bytes from the position on that the buffer already
// holds are moved, not read again; they keep their offset within the page.
// Short when the file ends before the buffer is full. A stream keeps its own
// read-ahead.
Status RefillReadAhead(InputFile& file) {
  if (file.stream) return RefillStream(file);
  DropChunks(file);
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
  const Status result = ReadAllAt(file.descriptor, file.buffer.get() + file.bufferLength,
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
  file.chunkFirst = 0;
  file.chunkSlot = 0;
  file.chunksHeld = 0;
  file.chunksHanded = 0;
  file.chunksEnded = false;
  file.readAhead = false;
  file.readAheadWhenLarge = false;
  file.spanTo = -1;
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
  const Status result = ReadAllAt(descriptor, static_cast<unsigned char*>(bytes), count, 0, delivered);
  close(descriptor);  // only read: a failed close loses nothing
  return result;
}

Status OpenInputFile(InputFile& file, const std::string& name) {
  if (!NameReachesSystem(name)) return FailedStatus(ENOENT);
  file.buffer = ReservePageAligned<unsigned char>(InputBufferSize);
  if (!file.buffer) return FailedStatus(ENOMEM);
  // O_NONBLOCK: a FIFO opens at once, and its reads wait for the writer (see
  // ReadFromStream); for regular files it changes nothing.
  return StartInput(file, open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY), true);
}

Status OpenStandardInput(InputFile& file) {
  file.buffer = ReservePageAligned<unsigned char>(InputBufferSize);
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
      const Status result = ReadAllAt(file.descriptor, out, count, file.position, delivered);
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

Status ReadInputSpan(InputFile& file, std::int64_t offset, std::size_t count, std::int64_t keepFrom,
                     const unsigned char*& bytes, std::size_t& held, std::int64_t& stopped) {
  // The buffer is the ring's now: nothing of a read into it in place is held.
  file.bufferOffset = 0;
  file.bufferStart = 0;
  file.bufferLength = 0;
  file.spanTo = -1;
  constexpr auto Chunk = static_cast<std::int64_t>(InputChunkSize);
  const std::int64_t first = offset - offset % Chunk;
  const std::int64_t wanted = offset + static_cast<std::int64_t>(count);
  const std::int64_t last = count == 0 ? first : (wanted - 1) - (wanted - 1) % Chunk;
  // Chunks wholly before what the walk may come back to are done with; the
  // ring moves on to hold the last chunk wanted, or starts anew at the first.
  const std::int64_t doneBefore = std::min(keepFrom, offset);
  while (file.chunksHeld > 0 && file.chunkFirst + Chunk <= doneBefore) {
    file.chunkFirst += Chunk;
    file.chunkSlot = (file.chunkSlot + 1) % InputChunks;
    file.chunksHeld -= 1;
  }
  if (file.chunksHeld + file.chunksHanded == 0) {
    file.chunkFirst = first;
    file.chunksEnded = false;
  } else if (first < file.chunkFirst) {
    ResetChunks(file, first);
  }
  while (last >= file.chunkFirst + static_cast<std::int64_t>(InputChunks) * Chunk) {
    if (file.chunksHeld == 0) {
      ResetChunks(file, first);
      break;
    }
    file.chunkFirst += Chunk;
    file.chunkSlot = (file.chunkSlot + 1) % InputChunks;
    file.chunksHeld -= 1;
  }
  const auto firstIndex = static_cast<std::size_t>((first - file.chunkFirst) / Chunk);
  const auto lastIndex = static_cast<std::size_t>((last - file.chunkFirst) / Chunk);
  const bool endSeenBefore = file.chunksEnded;
  HandOverChunks(file);
  Status read = CollectThrough(file, lastIndex);
  if (IsFailed(read)) return read;
  std::int64_t end = file.chunksHeld > firstIndex ? HeldInOnePiece(file, firstIndex, wanted) : 0;
  if (end < wanted && file.chunksEnded && (endSeenBefore || file.readAhead)) {
    // The file ended before them when it was read, earlier than now: read
    // on from there, as a read made now would.
    read = ContinueShortChunk(file);
    if (IsOk(read)) read = CollectThrough(file, lastIndex);
    if (IsFailed(read)) return read;
    end = file.chunksHeld > firstIndex ? HeldInOnePiece(file, firstIndex, wanted) : 0;
  }
  bytes = file.buffer.get() + SlotOf(file, firstIndex) * InputChunkSize + (offset - first);
  if (end >= wanted) {
    held = static_cast<std::size_t>(end - offset);
    file.spanBytes = file.buffer.get() + SlotOf(file, firstIndex) * InputChunkSize;
    file.spanFrom = first;
    file.spanTo = std::min(end, first + Chunk);
    file.spanEnd = end;
    return StatusOk;
  }
  // The file ends in the newest chunk, at or before what was wanted.
  const std::size_t newest = SlotOf(file, file.chunksHeld - 1);
  stopped = ChunkOffset(file, file.chunksHeld - 1) + static_cast<std::int64_t>(file.chunkLength[newest]);
  held = static_cast<std::size_t>(std::clamp<std::int64_t>(stopped - offset, 0, static_cast<std::int64_t>(count)));
  return ShortReadStatus();
}

bool ReadInputAhead(InputFile& file) {
  if (file.stream || file.readAhead) return file.readAhead;
  DropChunks(file);
  file.readAhead = StartReaderThread();
  return file.readAhead;
}

void CloseInputFile(InputFile& file) {
  const int descriptor = file.descriptor;
  DropChunks(file);
  file.descriptor = -1;
  file.buffer.reset();
  file.bufferStart = 0;
  file.bufferLength = 0;
  if (close(descriptor) != 0) FatalFailure(FailedStatus(errno), FailureSite::InputClose);
}
