// The two files of a run: the input, read as raw bytes with a 64-bit position,
// and the output, a buffered byte stream whose line ends are CR LF.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "charset/charset.h"

// Large enough for few system calls, small enough that a run's memory stays small.
inline constexpr std::size_t InputBufferSize = 1024 * 1024;
inline constexpr std::size_t OutputBufferSize = 1024 * 1024;

// Which file a name or an open file refers to.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;
};

bool SameFile(const FileIdentity& a, const FileIdentity& b);

// Identifies the file that name refers to (symbolic links followed); false when
// the name cannot be looked up.
bool IdentifyName(const std::string& name, FileIdentity& identity);

struct InputFile {
  int descriptor = -1;
  FileIdentity identity;
  std::int64_t position = 0;
  // Bytes of the file from bufferOffset on, read ahead of the position.
  std::unique_ptr<unsigned char[]> buffer;
  std::int64_t bufferOffset = 0;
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

// Opens name for reading only, at position 0; false on failure. A FIFO is
// read as a stream, its reads waiting for the writer, as is anything else
// that is neither a regular file nor a block device.
bool OpenInputFile(InputFile& file, const std::string& name);

// Takes standard input as the input, read as a stream from where it stands.
bool OpenStandardInput(InputFile& file);

// Reserves the read-ahead buffer; false when there is not enough memory. A
// read reserves it itself when it has not been reserved (failing with ENOMEM).
bool ReserveInputBuffer(InputFile& file);
void ReleaseInputBuffer(InputFile& file);

// The file's size in bytes; a failed query is fatal. For a stream, the bytes
// it has delivered so far once the read-ahead holds what follows the position
// (exact once it has ended).
std::int64_t InputFileSize(InputFile& file);

// True when the position is not below the file's size. The size is asked
// anew whenever the position has reached the size last seen, so the end is
// always where the file ends now; below that, no system call is needed.
bool InputAtEnd(InputFile& file);

std::int64_t InputPosition(const InputFile& file);

// Moves the position; a position beyond the end is accepted.
void SetInputPosition(InputFile& file, std::int64_t position);

// Outcome of ReadInput: ReadComplete, ReadShort, or the system's error number.
inline constexpr int ReadComplete = 0;
inline constexpr int ReadShort = -1;

// Reads count bytes at the position into destination and advances the position
// by what was delivered. Returns ReadComplete, ReadShort when the file ended
// first, or the system's error number.
int ReadInput(InputFile& file, void* destination, std::size_t count);

// As ReadInput, but instead of copying, sets bytes to the count bytes in the
// read-ahead buffer, valid until the next read. count is at most InputBufferSize.
int ReadInputInPlace(InputFile& file, std::size_t count, const unsigned char*& bytes);

// Closes the input; a failure is fatal.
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
  std::unique_ptr<char[]> buffer;
  std::size_t used = 0;
  // Null: bytes are written as they are, and line ends are CR LF.
  const OutputConversion* conversion = nullptr;
};

enum class CreateOutcome { Created, Failed, IsInput };

// Takes standard output as the output, as it is (nothing emptied), and
// reserves its buffer if memory allows; refuses it when it is the input.
CreateOutcome OpenStandardOutput(OutputFile& file, const FileIdentity& input);

// Opens or creates name for writing and empties it, and reserves its buffer if
// memory allows. Refuses, untouched, a file that is input (same device and inode).
CreateOutcome CreateOutputFile(OutputFile& file, const std::string& name, const FileIdentity& input);

// Reserves the output buffer when it is not there yet; false when memory is short.
// Nothing may be written to the file before it succeeds.
bool ReserveOutputBuffer(OutputFile& file);

// Writes out the buffer, then bytes, when bytes do not fit what is left of it.
void WriteOutputBeyondBuffer(OutputFile& file, std::string_view bytes);

// Writes bytes through the file's conversion; WriteOutputConvertedLineEnd
// writes its line end.
void WriteOutputConverted(OutputFile& file, std::string_view bytes);
void WriteOutputConvertedLineEnd(OutputFile& file);

// Buffered writes of bytes as they are; a failed or short write is fatal
// (disk full counts as short). Inline: the common case is one copy.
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

// Writes out what the buffer holds and closes; failures are fatal.
void CloseOutputFile(OutputFile& file);

// Deletes name only while the name itself (not a link to it) is still the
// regular file identity; a name already gone is left so. A failed look-up or
// deletion is fatal.
void EraseOutputFile(const std::string& name, const FileIdentity& identity);
