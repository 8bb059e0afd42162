#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/fatal.h"

namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{status.st_dev, status.st_ino, S_ISREG(status.st_mode)};
}

// Writes all of bytes to the descriptor; anything less is fatal.
void WriteAllOrDie(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const bool full = errno == ENOSPC || errno == EDQUOT;
      FatalFailure(full ? ShortWriteError : errno, FailureSite::OutputWrite);
    }
    if (written == 0) FatalFailure(ShortWriteError, FailureSite::OutputWrite);
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void FlushOutput(OutputFile& file) {
  WriteAllOrDie(file.descriptor, file.buffer.get(), file.used);
  file.used = 0;
}

// Reads at offset until count bytes arrived or the file ended; returns the
// count delivered, or -errno.
std::int64_t ReadAt(int descriptor, unsigned char* destination, std::size_t count, std::int64_t offset) {
  std::size_t delivered = 0;
  while (delivered < count) {
    const ssize_t got = pread(descriptor, destination + delivered, count - delivered, offset + static_cast<std::int64_t>(delivered));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -errno;
    if (got == 0) break;
    delivered += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(delivered);
}

// Fills the read-ahead from the position on; returns the bytes it holds, or -errno.
std::int64_t RefillReadAhead(InputFile& file) {
  const std::int64_t got = ReadAt(file.descriptor, file.buffer.get(), InputBufferSize, file.position);
  if (got < 0) return got;
  file.bufferOffset = file.position;
  file.bufferLength = static_cast<std::size_t>(got);
  return got;
}

}  // namespace

bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

bool IdentifyName(const std::string& name, FileIdentity& identity) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) return false;
  identity = IdentityOf(status);
  return true;
}

bool OpenInputFile(InputFile& file, const std::string& name) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer (its size,
  // 0, then rejects it); for regular files it changes nothing.
  const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return false;
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    close(descriptor);
    return false;
  }
  file.descriptor = descriptor;
  file.identity = IdentityOf(status);
  file.position = 0;
  file.bufferOffset = 0;
  file.bufferLength = 0;
  return true;
}

bool ReserveInputBuffer(InputFile& file) {
  if (!file.buffer) file.buffer.reset(new (std::nothrow) unsigned char[InputBufferSize]);
  return file.buffer != nullptr;
}

void ReleaseInputBuffer(InputFile& file) {
  file.buffer.reset();
  file.bufferLength = 0;
}

std::int64_t InputFileSize(InputFile& file) {
  struct stat status {};
  if (fstat(file.descriptor, &status) != 0) FatalFailure(errno, FailureSite::InputSizeQuery);
  file.knownSize = status.st_size;
  return status.st_size;
}

bool InputAtEnd(InputFile& file) {
  if (file.position < file.knownSize) return false;
  return file.position >= InputFileSize(file);
}

std::int64_t InputPosition(const InputFile& file) { return file.position; }

void SetInputPosition(InputFile& file, std::int64_t position) { file.position = position; }

int ReadInput(InputFile& file, void* destination, std::size_t count) {
  if (!ReserveInputBuffer(file)) return ENOMEM;
  auto* out = static_cast<unsigned char*>(destination);
  while (count > 0) {
    const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
    if (file.position >= file.bufferOffset && file.position < bufferEnd) {
      const auto start = static_cast<std::size_t>(file.position - file.bufferOffset);
      const std::size_t take = std::min(count, file.bufferLength - start);
      std::memcpy(out, file.buffer.get() + start, take);
      out += take;
      count -= take;
      file.position += static_cast<std::int64_t>(take);
      continue;
    }
    // Large reads go straight to the destination; small ones refill the buffer.
    if (count >= InputBufferSize) {
      const std::int64_t got = ReadAt(file.descriptor, out, count, file.position);
      if (got < 0) return static_cast<int>(-got);
      file.position += got;
      return static_cast<std::size_t>(got) == count ? ReadComplete : ReadShort;
    }
    const std::int64_t got = RefillReadAhead(file);
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) return ReadShort;
  }
  return ReadComplete;
}

int ReadInputInPlace(InputFile& file, std::size_t count, const unsigned char*& bytes) {
  if (!ReserveInputBuffer(file)) return ENOMEM;
  const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
  if (file.position < file.bufferOffset || file.position + static_cast<std::int64_t>(count) > bufferEnd) {
    // Refill from the position on, so that the whole range lies in the buffer.
    const std::int64_t got = RefillReadAhead(file);
    if (got < 0) return static_cast<int>(-got);
  }
  const auto start = static_cast<std::size_t>(file.position - file.bufferOffset);
  bytes = file.buffer.get() + start;
  const std::size_t delivered = std::min(count, file.bufferLength - start);
  file.position += static_cast<std::int64_t>(delivered);
  return delivered == count ? ReadComplete : ReadShort;
}

void CloseInputFile(InputFile& file) {
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  if (close(descriptor) != 0) FatalFailure(errno, FailureSite::InputClose);
}

CreateOutcome CreateOutputFile(OutputFile& file, const std::string& name, const FileIdentity& input) {
  // Opened without truncation first, so that the input is never emptied by mistake.
  const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor < 0) return CreateOutcome::Failed;
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    close(descriptor);
    return CreateOutcome::Failed;
  }
  const FileIdentity identity = IdentityOf(status);
  if (SameFile(identity, input)) {
    close(descriptor);
    return CreateOutcome::IsInput;
  }
  // Only a file that holds something is truncated: on some file systems a
  // truncation makes the close write out everything written since.
  if (identity.regular && status.st_size > 0 && ftruncate(descriptor, 0) != 0) {
    close(descriptor);
    return CreateOutcome::Failed;
  }
  file.descriptor = descriptor;
  file.identity = identity;
  file.used = 0;
  ReserveOutputBuffer(file);
  return CreateOutcome::Created;
}

bool ReserveOutputBuffer(OutputFile& file) {
  if (!file.buffer) file.buffer.reset(new (std::nothrow) char[OutputBufferSize]);
  return file.buffer != nullptr;
}

void WriteOutputBeyondBuffer(OutputFile& file, std::string_view bytes) {
  FlushOutput(file);
  if (bytes.size() >= OutputBufferSize) {
    WriteAllOrDie(file.descriptor, bytes.data(), bytes.size());
    return;
  }
  std::memcpy(file.buffer.get(), bytes.data(), bytes.size());
  file.used = bytes.size();
}

void WriteOutputConverted(OutputFile& file, std::string_view bytes) {
  const OutputConversion& conversion = *file.conversion;
  // Room for the longest replacement of one byte: a table entry or a line end.
  constexpr std::size_t room = Utf8BytesLimit;
  static_assert(room >= OutputLineEnd.size());
  const std::size_t count = bytes.size();
  std::size_t at = 0;
  while (at < count) {
    if (OutputBufferSize - file.used < room) FlushOutput(file);
    char* out = file.buffer.get() + file.used;
    char* const limit = file.buffer.get() + OutputBufferSize - room;
    for (; at < count && out <= limit; ++at) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte == '\r' && at + 1 < count && bytes[at + 1] == '\n') {
        std::memcpy(out, conversion.lineEnd.data(), conversion.lineEnd.size());
        out += conversion.lineEnd.size();
        ++at;
      } else if (conversion.charset != nullptr) {
        const Utf8Bytes& replacement = (*conversion.charset)[byte];
        std::memcpy(out, replacement.bytes, Utf8BytesLimit);
        out += replacement.length;
      } else {
        *out++ = static_cast<char>(byte);
      }
    }
    file.used = static_cast<std::size_t>(out - file.buffer.get());
  }
}

void WriteOutputConvertedLineEnd(OutputFile& file) { WriteOutputBytes(file, file.conversion->lineEnd); }

void CloseOutputFile(OutputFile& file) {
  FlushOutput(file);
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  if (close(descriptor) != 0) {
    const bool full = errno == ENOSPC || errno == EDQUOT;
    FatalFailure(full ? ShortWriteError : errno, FailureSite::OutputClose);
  }
}

void EraseOutputFile(const std::string& name, const FileIdentity& identity) {
  // lstat: a symbolic link by that name is not our file, and unlink would remove the link.
  struct stat status {};
  if (!identity.regular) return;
  if (lstat(name.c_str(), &status) != 0) {
    if (errno == ENOENT) return;  // already gone
    FatalFailure(errno, FailureSite::OutputErase);
  }
  if (!SameFile(IdentityOf(status), identity)) return;
  if (unlink(name.c_str()) != 0) FatalFailure(errno, FailureSite::OutputErase);
}
