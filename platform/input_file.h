// The input of a run: a file read as raw bytes with a 64-bit position, through
// a read-ahead buffer; a pipe, FIFO or terminal is read once, as a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_identity.h"
#include "platform/page_memory.h"
#include "platform/result.h"

// Large enough for few system calls, small enough that a run's memory stays small.
inline constexpr std::size_t InputBufferSize = 512 * 1024;

// The most that ReadInputInPlace delivers at once.
inline constexpr std::size_t LongestInPlaceRead = InputBufferSize - FilePageSize;

// The walk's reads of a regular file (ReadInputSpan) go through the same
// buffer as a ring of chunks, read at fixed offsets (multiples of
// InputChunkSize) in file order, each once while the walk moves forward. The
// chunks after the one the walk stands in are read ahead by the reader
// thread (reader_thread.h) when the run asks for it and the file has
// ReadAheadThreadMinimum bytes or more (InputFileReader), else each when the
// walk first needs it; either way in the same pieces, in the same order.
// After the ring, room for the start of the first slot copied behind the
// last, so that a span across the ring's wrap lies in one piece: at least
// the longest span a walk asks for.
// Three chunks of 144 KiB: measured on the 256 MiB bench archive, faster than
// four of 108 KiB (fewer wake-ups of the reader) and far faster than two
// (the reader then waits for the walk to leave a chunk).
inline constexpr std::size_t InputChunkSize = 144 * 1024;
inline constexpr std::size_t InputChunks = 3;
inline constexpr std::size_t InputChunkSpill = InputBufferSize - InputChunks * InputChunkSize;
static_assert(InputChunkSpill >= 65535 + 257 && InputChunkSize % FilePageSize == 0);

// Below this size the whole file is read in under a millisecond, and a
// thread is not worth starting: its chunks are read when the walk needs them.
inline constexpr std::int64_t ReadAheadThreadMinimum = 4 * 1024 * 1024;

// Reads the first count bytes of the file name into bytes, without waiting on
// a file that is not a regular one: short when it holds fewer, failed when it
// cannot be opened or read. The file is only read.
Status ReadFileStart(const std::string& name, void* bytes, std::size_t count);

struct InputFile {
  int descriptor = -1;
  FileIdentity identity;
  std::int64_t position = 0;
  // Bytes of the file read ahead of the position, each at its file offset
  // less bufferOffset, a multiple of FilePageSize: buffer[bufferStart,
  // bufferLength) holds the file's bytes from bufferOffset + bufferStart on.
  // There from the opening to the closing.
  PageAlignedBuffer<unsigned char> buffer;
  std::int64_t bufferOffset = 0;
  std::size_t bufferStart = 0;
  std::size_t bufferLength = 0;
  // The size the file had when last asked; -1 before the first query.
  std::int64_t knownSize = -1;
  // A stream (pipe, FIFO, terminal, standard input) cannot be positioned: it
  // is read once from start to end, and positions beyond what was read are
  // reached by reading. Its size is what it holds so far.
  bool stream = false;
  bool streamEnded = false;
  std::int64_t streamRead = 0;  // bytes read from the stream so far
  int streamError = 0;          // the system's error number of a failed read
  // The chunk ring (ReadInputSpan): chunkFirst the offset of the oldest chunk,
  // in slot chunkSlot; chunksHeld chunks read in order from it, then
  // chunksHanded handed over to be read after them (the reader's until
  // collected). chunkLength: the bytes each slot's chunk delivered; only the
  // newest held can be short (chunksEnded), and none is read past it.
  std::int64_t chunkFirst = 0;
  std::size_t chunkSlot = 0;
  std::size_t chunksHeld = 0;
  std::size_t chunksHanded = 0;
  std::size_t chunkLength[InputChunks] = {};
  bool chunksEnded = false;
  bool readAhead = false;  // chunks are read ahead by the reader thread
  // What the last ReadInputSpan that was done leaves in one piece: the bytes
  // at [spanFrom, spanEnd) from spanBytes on. Reads within [spanFrom, spanTo)
  // (its first chunk) need no call: InputSpanHolds. Empty when spanTo < 0.
  const unsigned char* spanBytes = nullptr;
  std::int64_t spanFrom = 0;
  std::int64_t spanTo = -1;
  std::int64_t spanEnd = 0;
  // Set by the run: InputFileReader has a file of ReadAheadThreadMinimum
  // bytes or more read ahead (ReadInputAhead).
  bool readAheadWhenLarge = false;
};

// Reserves the read-ahead buffer, then opens name for reading only, at
// position 0. Failed with ENOMEM when memory is short, the file untouched.
// A FIFO is read as a stream, its reads waiting for the writer, as is
// anything else that is neither a regular file nor a block device.
Status OpenInputFile(InputFile& file, const std::string& name);

// As OpenInputFile, with standard input, read as a stream from where it
// stands; failed with EBADF when it is not open for reading.
Status OpenStandardInput(InputFile& file);

// The file's size in bytes; a failed query is fatal. For a stream, the bytes
// it has delivered so far once the read-ahead holds what follows the position
// (exact once it has ended); after a failed read, the largest size, so that
// the next read reports the failure.
std::int64_t InputFileSize(InputFile& file);

// True when the position is not below the file's size. The size is asked
// anew whenever the position has reached the size last seen, so the end is
// always where the file ends now; below that, no system call is needed.
bool InputAtEnd(InputFile& file);

std::int64_t InputPosition(const InputFile& file);

// Moves the position; a position beyond the end is accepted.
void SetInputPosition(InputFile& file, std::int64_t position);

// Reads count bytes at the position into destination and advances the position
// by what was delivered: done, short when the file ended first, or failed.
Status ReadInput(InputFile& file, void* destination, std::size_t count);

// As ReadInput, but instead of copying, sets bytes to the count bytes in the
// read-ahead buffer, valid until the next read. count is at most LongestInPlaceRead.
Status ReadInputInPlace(InputFile& file, std::size_t count, const unsigned char*& bytes);

// Bytes of a regular file at offset through the chunk ring, for a walk that
// may still come back to keepFrom: done with held >= count bytes in one piece
// from bytes on (valid until the next read), short with the held < count that
// the file delivered before it ended at stopped, or failed. A chunk that
// failed or ended short is read again when a later call needs its bytes, as
// a read made only then would be. count is at most InputChunkSpill.
Status ReadInputSpan(InputFile& file, std::int64_t offset, std::size_t count, std::int64_t keepFrom,
                     const unsigned char*& bytes, std::size_t& held, std::int64_t& stopped);

// True when the count bytes at offset lie in the first chunk of what the last
// ReadInputSpan left in one piece: ReadInputSpan would then give the same
// bytes, spanEnd - offset of them from spanBytes + (offset - spanFrom) on,
// and make no read.
inline bool InputSpanHolds(const InputFile& file, std::int64_t offset, std::size_t count) {
  return offset >= file.spanFrom && offset + static_cast<std::int64_t>(count) <= file.spanTo;
}

// Has the chunks of a regular file read ahead by the reader thread from now
// on, when it can be started; false when not (they are then read at need).
bool ReadInputAhead(InputFile& file);

// Closes the input and releases its buffer; a failure is fatal.
void CloseInputFile(InputFile& file);
