// The two files of a run: the input, read as raw bytes with a 64-bit position,
// and the output, a buffered byte stream whose line ends are CR LF.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "charset/charset.h"
#include "platform/fatal.h"

// Large enough for few system calls, small enough that a run's memory stays small.
// The output has OutputBufferCount buffers of OutputBufferSize: one is filled
// while the others are written out.
inline constexpr std::size_t InputBufferSize = 512 * 1024;
inline constexpr std::size_t OutputBufferSize = 256 * 1024;
inline constexpr std::size_t OutputBufferCount = 4;

// The read-ahead keeps every byte at its offset within a page of this size:
// the kernel copies fastest between equal offsets.
inline constexpr std::size_t FilePageSize = 4096;

// The most that ReadInputInPlace delivers at once.
inline constexpr std::size_t LongestInPlaceRead = InputBufferSize - FilePageSize;

// The outcome of every operation on a file that can fail without ending the
// run: done whole, cut short (the file ended first, or a write moved nothing
// or found the disk full), or failed with the system's error number.
enum class IoStatus : unsigned char { Complete, Short, Failed };

struct IoResult {
  IoStatus status = IoStatus::Complete;
  int error = 0;  // the system's error number: when Failed, and when Short for a full disk
};

inline constexpr IoResult IoComplete{IoStatus::Complete, 0};
inline constexpr IoResult IoShort{IoStatus::Short, 0};
inline constexpr IoResult IoFailed(int error) { return {IoStatus::Failed, error}; }
inline constexpr bool IsComplete(IoResult result) { return result.status == IoStatus::Complete; }

// Ends the run with the fatal report of a result that is not complete: a short
// transfer is ShortReadError or ShortWriteError by the site, a failure its error.
[[noreturn]] void FatalIoFailure(IoResult result, FailureSite site);

// A buffer that starts at a page boundary; reserved by ReservePageAligned.
struct PageAlignedDelete {
  void operator()(void* bytes) const;
};
template <typename Byte>
using PageAlignedBuffer = std::unique_ptr<Byte[], PageAlignedDelete>;

// size bytes at a page boundary; null when memory is short.
void* ReservePageAligned(std::size_t size);

// Which file a name or an open file refers to.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;
  bool directory = false;
};

bool SameFile(const FileIdentity& a, const FileIdentity& b);

// Identifies the file that name refers to (symbolic links followed); failed
// when the name cannot be looked up. A name holding a zero byte names no file.
IoResult IdentifyName(const std::string& name, FileIdentity& identity);

// True when name is a symbolic link whose target does not exist.
bool IsDanglingLink(const std::string& name);

// Reads the first count bytes of the file name into bytes, without waiting on
// a file that is not a regular one: short when it holds fewer, failed when it
// cannot be opened or read. The file is only read.
IoResult ReadFileStart(const std::string& name, void* bytes, std::size_t count);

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
};

// Reserves the read-ahead buffer, then opens name for reading only, at
// position 0. Failed with ENOMEM when memory is short, the file untouched.
// A FIFO is read as a stream, its reads waiting for the writer, as is
// anything else that is neither a regular file nor a block device.
IoResult OpenInputFile(InputFile& file, const std::string& name);

// As OpenInputFile, with standard input, read as a stream from where it
// stands; failed with EBADF when it is not open for reading.
IoResult OpenStandardInput(InputFile& file);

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
// by what was delivered: complete, short when the file ended first, or failed.
IoResult ReadInput(InputFile& file, void* destination, std::size_t count);

// As ReadInput, but instead of copying, sets bytes to the count bytes in the
// read-ahead buffer, valid until the next read. count is at most LongestInPlaceRead.
IoResult ReadInputInPlace(InputFile& file, std::size_t count, const unsigned char*& bytes);

// Closes the input and releases its buffer; a failure is fatal.
void CloseInputFile(InputFile& file);

// How the bytes written are changed on their way to the file: every line
// end, and every CR LF pair in the bytes, becomes lineEnd; every other byte
// becomes its entry in charset, or stays as it is without one.
struct OutputConversion {
  const CharsetTable* charset = nullptr;
  std::string_view lineEnd = "\r\n";
};

struct OutputFile {
  int descriptor = -1;
  FileIdentity identity;
  // The buffer being filled, and the others, which writes handed over to the
  // writer thread may still be reading; the next to be filled is
  // spares[nextSpare]. All there from the opening to the closing, but for an
  // output of one buffer (AdoptCreatedOutput), which has no spares.
  PageAlignedBuffer<char> buffer;
  PageAlignedBuffer<char> spares[OutputBufferCount - 1];
  std::size_t nextSpare = 0;
  std::size_t used = 0;
  // The size the file had when opened.
  std::int64_t sizeAtOpening = 0;
  // Null: bytes are written as they are, and line ends are CR LF.
  const OutputConversion* conversion = nullptr;
  // True when this run created the file; true for replacing when it was there
  // before (and is emptied before the first note); neither for standard output.
  bool created = false;
  bool replacing = false;
};

// The opened file is not the one that was expected under its name.
inline constexpr int OutputReplacedError = ESTALE;

// Both open the output for writing without emptying it and take an exclusive
// lock on it when it is a regular file, not waiting: failed with EWOULDBLOCK
// when another process holds one (the file then stays as it was). Both
// reserve the buffers first: failed with ENOMEM when memory is short, nothing
// created.
//
// Creates name, which must not exist: failed with EEXIST when an entry of that
// name is there, whatever it is or points to. A file created and then found
// unusable is deleted again.
IoResult CreateOutputFile(OutputFile& file, const std::string& name);

// Opens the existing file name, which must still be the file expected (failed
// with OutputReplacedError, nothing written, when it is another); nothing is
// created.
IoResult OpenExistingOutputFile(OutputFile& file, const std::string& name, const FileIdentity& expected);

// Standard output as it is, taken as the output: never locked, emptied or
// erased; failed with EBADF when it is not open for writing.
IoResult OpenStandardOutput(OutputFile& file);

// Takes descriptor, a file this run has just created, as an output of one
// buffer: each time it is full it is written out at once, and no thread is
// started for it, so that many such files cost little time and memory. The
// buffer a closing kept (CloseOutputFileKeepingBuffer) is used again. Failed
// with ENOMEM, the descriptor closed, when memory is short.
IoResult AdoptCreatedOutput(OutputFile& file, int descriptor);

// Empties an output that was there before, when the first bytes are about to
// be written to it; one this run created is empty already, and standard
// output is left as it is.
IoResult EmptyOutputFile(OutputFile& file);

// Writes out what is handed over and what the buffer holds; a failed or short
// write is fatal. The writes that follow no longer start at multiples of
// OutputBufferSize: for an output written out line by line, as the index.
void WriteOutOutput(OutputFile& file);

// Fills the buffer with the first bytes and hands it over to be written out,
// as often as bytes fill a whole buffer; the rest stays in the buffer.
void WriteOutputBeyondBuffer(OutputFile& file, std::string_view bytes);

// Writes bytes through the file's conversion; WriteOutputConvertedLineEnd
// writes its line end.
void WriteOutputConverted(OutputFile& file, std::string_view bytes);
void WriteOutputConvertedLineEnd(OutputFile& file);

// Buffered writes of bytes as they are; a failed or short write is fatal
// (disk full counts as short). Every write to the file is of a whole buffer,
// so each starts at a multiple of OutputBufferSize; only the last, at the
// closing, is shorter. A full buffer is written out by a thread of its own
// while the next are filled: its failure is reported when its memory is
// needed again, once the OutputBufferCount - 1 buffers after it are full, or
// by FinishOutputWrites, whichever comes first. An output of one buffer
// writes it out at once.
// Inline: the common case is one copy.
inline void WriteOutputBytes(OutputFile& file, std::string_view bytes) {
  if (bytes.size() > OutputBufferSize - file.used) {
    WriteOutputBeyondBuffer(file, bytes);
    return;
  }
  std::memcpy(file.buffer.get() + file.used, bytes.data(), bytes.size());
  file.used += bytes.size();
}

// The writes the note writers use: bytes as they are, or through the file's
// conversion when it has one (one test per call, never per byte).
inline void WriteOutput(OutputFile& file, std::string_view bytes) {
  if (file.conversion != nullptr) [[unlikely]] {
    WriteOutputConverted(file, bytes);
    return;
  }
  WriteOutputBytes(file, bytes);
}

inline constexpr std::string_view OutputLineEnd = "\r\n";

inline void WriteOutputLineEnd(OutputFile& file) {
  if (file.conversion != nullptr) [[unlikely]] {
    WriteOutputConvertedLineEnd(file);
    return;
  }
  WriteOutputBytes(file, OutputLineEnd);
}

// bytes and a line end.
inline void WriteOutputLine(OutputFile& file, std::string_view bytes) {
  if (file.conversion != nullptr) [[unlikely]] {
    WriteOutputConverted(file, bytes);
    WriteOutputConvertedLineEnd(file);
    return;
  }
  if (bytes.size() + OutputLineEnd.size() > OutputBufferSize - file.used) {
    WriteOutputBytes(file, bytes);
    WriteOutputBytes(file, OutputLineEnd);
    return;
  }
  char* end = file.buffer.get() + file.used;
  std::memcpy(end, bytes.data(), bytes.size());
  std::memcpy(end + bytes.size(), OutputLineEnd.data(), OutputLineEnd.size());
  file.used += bytes.size() + OutputLineEnd.size();
}

// The most that WriteOutputShortLine moves in one fixed-size copy.
inline constexpr std::size_t ShortLineCopySize = 112;

// bytes[0, count) and a line end, as WriteOutputLine. readable is how many
// bytes from bytes on may be read (at least count): when it and the buffer
// leave room, a short line goes in one fixed-size copy, which is cheaper than
// a call; the bytes copied beyond the line are overwritten by what follows.
inline void WriteOutputShortLine(OutputFile& file, const char* bytes, std::size_t count, std::size_t readable) {
  if (file.conversion == nullptr && count + OutputLineEnd.size() <= ShortLineCopySize && readable >= ShortLineCopySize &&
      OutputBufferSize - file.used >= ShortLineCopySize) {
    char* end = file.buffer.get() + file.used;
    std::memcpy(end, bytes, ShortLineCopySize);
    std::memcpy(end + count, OutputLineEnd.data(), OutputLineEnd.size());
    file.used += count + OutputLineEnd.size();
    return;
  }
  WriteOutputLine(file, std::string_view(bytes, count));
}

// Waits until every full buffer handed over has been written out; a failure
// is fatal. What the current buffer holds stays there.
void FinishOutputWrites(OutputFile& file);

// Waits until the writes handed over, if any, are done and ignores how they ended,
// so that a fatal end leaves the output as a run without the writer thread
// would. The fatal report calls it.
void AwaitHandedOverWrites();

// Writes text on standard output, then closes it, as a program that writes
// nothing else checks its output at the end: complete, or the first failure.
IoResult WriteStandardOutput(std::string_view text);

// Writes text on standard error; a failure is ignored, there being nobody left to tell.
void WriteStandardError(std::string_view text);

// Finishes the handed-over writes, writes out what the buffer holds, closes
// and releases the buffers, and so gives up the lock; failures are fatal.
void CloseOutputFile(OutputFile& file);

// As CloseOutputFile, but an output of one buffer keeps it for the next
// file that AdoptCreatedOutput takes into the same record.
void CloseOutputFileKeepingBuffer(OutputFile& file);

bool OutputIsOpen(const OutputFile& file);

// Deletes name only while the name itself (not a link to it) is still the
// regular file identity; a name already gone (before the look or the
// deletion) is left so. A failed look-up or deletion is fatal.
void EraseOutputFile(const std::string& name, const FileIdentity& identity);
