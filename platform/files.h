// The two files of a run: the input, read as raw bytes with a 64-bit position,
// and the output, a buffered byte stream whose line ends are CR LF.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr std::size_t InputBufferSize = 128 * 1024;
inline constexpr std::size_t OutputBufferSize = 128 * 1024;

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
};

// Opens name for reading only, at position 0; false on failure.
bool OpenInputFile(InputFile& file, const std::string& name);

// The file's size in bytes; a failed query is fatal.
std::int64_t InputFileSize(InputFile& file);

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

// Closes the input; a failure is fatal.
void CloseInputFile(InputFile& file);

struct OutputFile {
  int descriptor = -1;
  FileIdentity identity;
  std::unique_ptr<char[]> buffer;
  std::size_t used = 0;
};

enum class CreateOutcome { Created, Failed, IsInput };

// Opens or creates name for writing and empties it. Refuses, untouched, a file
// that is input (same device and inode).
CreateOutcome CreateOutputFile(OutputFile& file, const std::string& name, const FileIdentity& input);

// Buffered writes; a failed or short write is fatal (disk full counts as short).
void WriteOutput(OutputFile& file, std::string_view bytes);
void WriteOutputLineEnd(OutputFile& file);

// Writes out what the buffer holds and closes; failures are fatal.
void CloseOutputFile(OutputFile& file);

// Deletes name only while the name itself (not a link to it) is still the
// regular file identity; a name already gone is left so. A failed look-up or
// deletion is fatal.
void EraseOutputFile(const std::string& name, const FileIdentity& identity);
