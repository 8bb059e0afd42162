#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "platform/buffer_writer.h"
#include "platform/fatal.h"

namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{status.st_dev, status.st_ino, S_ISREG(status.st_mode), S_ISDIR(status.st_mode)};
}

// A file name reaches the system as a C string: a zero byte would end it early
// and name another file.
bool NameReachesSystem(const std::string& name) { return name.find('\0') == std::string::npos; }

// Writes all of bytes to the output at once; anything less is fatal.
void WriteAllOrDie(OutputFile& file, const char* bytes, std::size_t count) {
  const IoResult result = WriteAllBytes(file.descriptor, bytes, count);
  if (!IsComplete(result)) FatalIoFailure(result, FailureSite::OutputWrite);
}

static_assert(OutputBufferCount >= 2 && OutputBufferCount - 1 <= MostWritesHandedOver);

// Hands the full buffer over to be written out and goes on with the next
// spare, once the write that had it is done; a failure of that write is fatal.
// An output without spares writes its buffer here and now.
void HandOverFullBuffer(OutputFile& file) {
  if (!file.spares[0]) {
    WriteAllOrDie(file, file.buffer.get(), file.used);
    file.used = 0;
    return;
  }
  if (WritesHandedOver() == OutputBufferCount - 1) {
    const IoResult result = CollectWrite();
    if (!IsComplete(result)) FatalIoFailure(result, FailureSite::OutputWrite);
  }
  HandOverWrite(file.descriptor, file.buffer.get(), file.used);
  file.buffer.swap(file.spares[file.nextSpare]);
  file.nextSpare = (file.nextSpare + 1) % (OutputBufferCount - 1);
  file.used = 0;
}

void ReleaseOutputBuffers(OutputFile& file) {
  file.buffer.reset();
  for (PageAlignedBuffer<char>& spare : file.spares) spare.reset();
}

// Reads at offset until count bytes arrived or the file ended; delivered is
// what arrived.
IoResult ReadAt(int descriptor, unsigned char* destination, std::size_t count, std::int64_t offset,
                std::size_t& delivered) {
  delivered = 0;
  while (delivered < count) {
    const ssize_t got = pread(descriptor, destination + delivered, count - delivered, offset + static_cast<std::int64_t>(delivered));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return IoFailed(errno);
    if (got == 0) return IoShort;
    delivered += static_cast<std::size_t>(got);
  }
  return IoComplete;
}

// One read from a stream: the count delivered, 0 at its end, or -errno. The
// stream is waited on first: a FIFO opened without waiting (or a stream left
// non-blocking by whoever gave it) would otherwise read as ended, or fail,
// before its writer has written.
std::int64_t ReadFromStream(InputFile& file, unsigned char* destination, std::size_t count) {
  for (;;) {
    pollfd ready{file.descriptor, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
      file.streamError = errno;
      return -errno;
    }
    const ssize_t got = read(file.descriptor, destination, count);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got < 0) {
      file.streamError = errno;
      return -errno;
    }
    if (got == 0) file.streamEnded = true;
    file.streamRead += got;
    return got;
  }
}

// The read-ahead of a stream: keeps what it holds from the position on at its
// start, reaches a position beyond it by reading, then reads until it is full
// or the stream ends (short).
IoResult RefillStream(InputFile& file) {
  if (file.streamError != 0) return IoFailed(file.streamError);
  if (file.position < file.bufferOffset) return IoFailed(ESPIPE);
  const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
  std::size_t kept = 0;
  if (file.position < bufferEnd) {
    kept = static_cast<std::size_t>(bufferEnd - file.position);
    std::memmove(file.buffer.get(), file.buffer.get() + (file.position - file.bufferOffset), kept);
  }
  for (std::int64_t skip = file.position - bufferEnd; skip > 0 && !file.streamEnded;) {
    const std::int64_t got =
        ReadFromStream(file, file.buffer.get(), static_cast<std::size_t>(std::min<std::int64_t>(skip, InputBufferSize)));
    if (got < 0) return IoFailed(static_cast<int>(-got));
    skip -= got;
  }
  file.bufferOffset = file.position;
  file.bufferStart = 0;
  file.bufferLength = kept;
  while (file.bufferLength < InputBufferSize && !file.streamEnded) {
    const std::int64_t got =
        ReadFromStream(file, file.buffer.get() + file.bufferLength, InputBufferSize - file.bufferLength);
    if (got < 0) return IoFailed(static_cast<int>(-got));
    file.bufferLength += static_cast<std::size_t>(got);
  }
  return file.bufferLength == InputBufferSize ? IoComplete : IoShort;
}

// Reads ahead from the position to the end of the buffer, which then starts
// at the position's page. Bytes from the position on that the buffer already
// holds are moved, not read again; they keep their offset within the page.
// Short when the file ends before the buffer is full. A stream keeps its own
// read-ahead.
IoResult RefillReadAhead(InputFile& file) {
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
  const IoResult result = ReadAt(file.descriptor, file.buffer.get() + file.bufferLength,
                                 InputBufferSize - file.bufferLength,
                                 pageStart + static_cast<std::int64_t>(file.bufferLength), delivered);
  file.bufferLength += delivered;
  return result;
}

bool IsOutputSite(FailureSite site) {
  return site == FailureSite::OutputWrite || site == FailureSite::OutputClose || site == FailureSite::OutputErase ||
         site == FailureSite::OutputEmpty;
}

}  // namespace

void PageAlignedDelete::operator()(void* bytes) const { ::operator delete[](bytes, std::align_val_t(FilePageSize)); }

void* ReservePageAligned(std::size_t size) {
  return ::operator new[](size, std::align_val_t(FilePageSize), std::nothrow);
}

void FatalIoFailure(IoResult result, FailureSite site) {
  if (result.status == IoStatus::Failed) FatalFailure(result.error, site);
  // The report tells a full disk by errno, which a write made by the writer
  // thread left in that thread: the result carries it.
  errno = result.error;
  FatalFailure(IsOutputSite(site) ? ShortWriteError : ShortReadError, site);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

IoResult IdentifyName(const std::string& name, FileIdentity& identity) {
  if (!NameReachesSystem(name)) return IoFailed(ENOENT);
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) return IoFailed(errno);
  identity = IdentityOf(status);
  return IoComplete;
}

bool IsDanglingLink(const std::string& name) {
  struct stat status {};
  if (!NameReachesSystem(name) || lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
  return stat(name.c_str(), &status) != 0 && errno == ENOENT;
}

IoResult ReadFileStart(const std::string& name, void* bytes, std::size_t count) {
  if (!NameReachesSystem(name)) return IoFailed(ENOENT);
  // O_NONBLOCK: a FIFO or a terminal does not hold the look up; it is no
  // regular file, and its pread fails.
  const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return IoFailed(errno);
  std::size_t delivered = 0;
  const IoResult result = ReadAt(descriptor, static_cast<unsigned char*>(bytes), count, 0, delivered);
  close(descriptor);  // only read: a failed close loses nothing
  return result;
}

namespace {

// False, with errno set, when stream is closed or open only as wrongMode.
bool StandardStreamOpenFor(int stream, int wrongMode) {
  const int flags = fcntl(stream, F_GETFL);
  if (flags < 0) return false;
  if ((flags & O_ACCMODE) != wrongMode) return true;
  errno = EBADF;
  return false;
}

// Takes descriptor (from open(), or -1 when that failed) as the input, at
// position 0, once its status is known; the buffer is reserved. On failure
// the buffer is released and, when ours, the descriptor closed. A stream is
// anything but a regular file or block device, and always standard input.
IoResult StartInput(InputFile& file, int descriptor, bool ours) {
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    const int error = errno;
    if (descriptor >= 0 && ours) close(descriptor);
    file.buffer.reset();
    return IoFailed(error);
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
  return IoComplete;
}

}  // namespace

IoResult OpenInputFile(InputFile& file, const std::string& name) {
  if (!NameReachesSystem(name)) return IoFailed(ENOENT);
  file.buffer.reset(static_cast<unsigned char*>(ReservePageAligned(InputBufferSize)));
  if (!file.buffer) return IoFailed(ENOMEM);
  // O_NONBLOCK: a FIFO opens at once, and its reads wait for the writer (see
  // ReadFromStream); for regular files it changes nothing.
  return StartInput(file, open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY), true);
}

IoResult OpenStandardInput(InputFile& file) {
  file.buffer.reset(static_cast<unsigned char*>(ReservePageAligned(InputBufferSize)));
  if (!file.buffer) return IoFailed(ENOMEM);
  if (!StandardStreamOpenFor(STDIN_FILENO, O_WRONLY)) {
    file.buffer.reset();
    return IoFailed(errno);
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
  if (fstat(file.descriptor, &status) != 0) FatalFailure(errno, FailureSite::InputSizeQuery);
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

IoResult ReadInput(InputFile& file, void* destination, std::size_t count) {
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
      const IoResult result = ReadAt(file.descriptor, out, count, file.position, delivered);
      file.position += static_cast<std::int64_t>(delivered);
      return result;
    }
    const IoResult refilled = RefillReadAhead(file);
    if (refilled.status == IoStatus::Failed) return refilled;
    if (file.bufferLength == file.bufferStart) return IoShort;
  }
  return IoComplete;
}

IoResult ReadInputInPlace(InputFile& file, std::size_t count, const unsigned char*& bytes) {
  const std::int64_t bufferEnd = file.bufferOffset + static_cast<std::int64_t>(file.bufferLength);
  if (file.position < file.bufferOffset + static_cast<std::int64_t>(file.bufferStart) ||
      file.position + static_cast<std::int64_t>(count) > bufferEnd) {
    // Refill from the position on, so that the whole range lies in the buffer.
    const IoResult refilled = RefillReadAhead(file);
    if (refilled.status == IoStatus::Failed) return refilled;
  }
  if (file.position > file.bufferOffset + static_cast<std::int64_t>(file.bufferLength)) return IoShort;  // ended before it
  const auto start = static_cast<std::size_t>(file.position - file.bufferOffset);
  bytes = file.buffer.get() + start;
  const std::size_t delivered = std::min(count, file.bufferLength - start);
  file.position += static_cast<std::int64_t>(delivered);
  return delivered == count ? IoComplete : IoShort;
}

void CloseInputFile(InputFile& file) {
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  file.buffer.reset();
  file.bufferStart = 0;
  file.bufferLength = 0;
  if (close(descriptor) != 0) FatalFailure(errno, FailureSite::InputClose);
}

namespace {

// Gives up an output that could not be opened: its buffers go, error stays.
IoResult DropOutput(OutputFile& file, int error) {
  ReleaseOutputBuffers(file);
  return IoFailed(error);
}

// Deletes the file just created at name when it could not be used, so that
// nothing is left behind: only while the name is an empty regular file.
void EraseUnusedCreation(const std::string& name) {
  struct stat status {};
  if (lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) unlink(name.c_str());
}

// Where an output comes from: created by this run, a file that was there, or
// standard output as it is.
enum class OutputOrigin { Created, Existing, Standard };

// Takes the opened descriptor as the output; a named one once it is locked
// for this run.
IoResult AdoptOutput(OutputFile& file, int descriptor, const struct stat& status, OutputOrigin origin) {
  // A file system without locks leaves the output unlocked; only another
  // holder stops the run. A device is never erased or emptied, and runs that
  // share one (/dev/null) must not refuse each other: only files are locked.
  const bool locks = origin != OutputOrigin::Standard && S_ISREG(status.st_mode);
  int locked = 0;
  do {
    locked = locks ? flock(descriptor, LOCK_EX | LOCK_NB) : 0;
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno == EWOULDBLOCK) {
    // Not erased even when created here: the holder has it open now.
    close(descriptor);
    return DropOutput(file, EWOULDBLOCK);
  }
  file.descriptor = descriptor;
  file.identity = IdentityOf(status);
  file.used = 0;
  file.nextSpare = 0;
  file.sizeAtOpening = status.st_size;
  file.created = origin == OutputOrigin::Created;
  file.replacing = origin == OutputOrigin::Existing;
  return IoComplete;
}

// Reserves every output buffer; false, none kept, when memory is short.
bool ReserveOutputBuffers(OutputFile& file) {
  file.buffer.reset(static_cast<char*>(ReservePageAligned(OutputBufferSize)));
  bool reserved = file.buffer != nullptr;
  for (PageAlignedBuffer<char>& spare : file.spares) {
    if (reserved) spare.reset(static_cast<char*>(ReservePageAligned(OutputBufferSize)));
    reserved = reserved && spare != nullptr;
  }
  if (!reserved) ReleaseOutputBuffers(file);
  return reserved;
}

}  // namespace

IoResult CreateOutputFile(OutputFile& file, const std::string& name) {
  if (!ReserveOutputBuffers(file)) return IoFailed(ENOMEM);
  if (!NameReachesSystem(name)) return DropOutput(file, EINVAL);
  // O_EXCL: no entry that appeared since the look, nor a symbolic link, is followed.
  const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor < 0) return DropOutput(file, errno);
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    close(descriptor);
    EraseUnusedCreation(name);
    return DropOutput(file, error);
  }
  return AdoptOutput(file, descriptor, status, OutputOrigin::Created);
}

IoResult OpenExistingOutputFile(OutputFile& file, const std::string& name, const FileIdentity& expected) {
  if (!ReserveOutputBuffers(file)) return IoFailed(ENOMEM);
  if (!NameReachesSystem(name)) return DropOutput(file, EINVAL);
  const int descriptor = open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return DropOutput(file, errno);
  struct stat status {};
  const bool identified = fstat(descriptor, &status) == 0;
  const int error = identified ? OutputReplacedError : errno;
  if (!identified || !SameFile(IdentityOf(status), expected)) {
    close(descriptor);
    return DropOutput(file, error);
  }
  return AdoptOutput(file, descriptor, status, OutputOrigin::Existing);
}

IoResult OpenStandardOutput(OutputFile& file) {
  if (!ReserveOutputBuffers(file)) return IoFailed(ENOMEM);
  // Open only for reading (or closed): refused now, before a note is lost.
  if (!StandardStreamOpenFor(STDOUT_FILENO, O_RDONLY)) return DropOutput(file, errno);
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0) return DropOutput(file, errno);
  return AdoptOutput(file, STDOUT_FILENO, status, OutputOrigin::Standard);
}

IoResult AdoptCreatedOutput(OutputFile& file, int descriptor) {
  // The buffer kept by CloseOutputFileKeepingBuffer serves again: a page-aligned
  // buffer this large is mapped anew, and its pages faulted in, each time.
  if (!file.buffer || file.spares[0]) {
    ReleaseOutputBuffers(file);
    file.buffer.reset(static_cast<char*>(ReservePageAligned(OutputBufferSize)));
  }
  if (!file.buffer) {
    close(descriptor);
    return IoFailed(ENOMEM);
  }
  file.descriptor = descriptor;
  file.used = 0;
  file.nextSpare = 0;
  file.sizeAtOpening = 0;
  file.created = true;
  file.replacing = false;
  return IoComplete;
}

IoResult EmptyOutputFile(OutputFile& file) {
  // Only a file that holds something is truncated: on some file systems a
  // truncation makes the close write out everything written since.
  if (file.replacing && file.identity.regular && file.sizeAtOpening > 0 && ftruncate(file.descriptor, 0) != 0) {
    return IoFailed(errno);
  }
  return IoComplete;
}

void WriteOutputBeyondBuffer(OutputFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), OutputBufferSize - file.used);
    std::memcpy(file.buffer.get() + file.used, bytes.data(), take);
    file.used += take;
    bytes.remove_prefix(take);
    if (file.used == OutputBufferSize) HandOverFullBuffer(file);
  }
}

void FinishOutputWrites(OutputFile&) {
  while (WritesHandedOver() > 0) {
    const IoResult result = CollectWrite();
    if (!IsComplete(result)) FatalIoFailure(result, FailureSite::OutputWrite);
  }
}

void AwaitHandedOverWrites() {
  while (WritesHandedOver() > 0) CollectWrite();
}

void WriteOutOutput(OutputFile& file) {
  FinishOutputWrites(file);
  WriteAllOrDie(file, file.buffer.get(), file.used);
  file.used = 0;
}

namespace {

// What the conversion makes of bytes[at] (of a CR LF pair there); at moves past it.
std::string_view ConvertedByte(const OutputConversion& conversion, std::string_view bytes, std::size_t& at) {
  const auto byte = static_cast<unsigned char>(bytes[at]);
  if (byte == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
    at += 2;
    return conversion.lineEnd;
  }
  at += 1;
  if (conversion.charset == nullptr) return bytes.substr(at - 1, 1);
  const Utf8Bytes& replacement = (*conversion.charset)[byte];
  return {replacement.bytes, replacement.length};
}

}  // namespace

void WriteOutputConverted(OutputFile& file, std::string_view bytes) {
  const OutputConversion& conversion = *file.conversion;
  // Room for the longest replacement of one byte: a table entry or a line end.
  constexpr std::size_t room = Utf8BytesLimit;
  static_assert(room >= OutputLineEnd.size());
  const std::size_t count = bytes.size();
  std::size_t at = 0;
  while (at < count) {
    if (OutputBufferSize - file.used < room) {
      // Near the buffer's end a byte at a time, so that the buffer fills exactly.
      WriteOutputBytes(file, ConvertedByte(conversion, bytes, at));
      continue;
    }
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

IoResult WriteStandardOutput(std::string_view text) {
  const IoResult written = WriteAllBytes(STDOUT_FILENO, text.data(), text.size());
  const bool closed = close(STDOUT_FILENO) == 0;
  if (!IsComplete(written)) return written;
  return closed ? IoComplete : WriteFailure(errno);
}

void WriteStandardError(std::string_view text) {
  const IoResult ignored = WriteAllBytes(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

namespace {

// Writes out the handed-over buffers and what the buffer holds, then closes
// the output, its buffers released unless kept; failures are fatal.
void WriteOutAndClose(OutputFile& file, bool keepBuffer) {
  WriteOutOutput(file);
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  if (!keepBuffer) ReleaseOutputBuffers(file);
  if (close(descriptor) != 0) FatalIoFailure(WriteFailure(errno), FailureSite::OutputClose);
}

}  // namespace

void CloseOutputFile(OutputFile& file) { WriteOutAndClose(file, false); }

void CloseOutputFileKeepingBuffer(OutputFile& file) { WriteOutAndClose(file, true); }

bool OutputIsOpen(const OutputFile& file) { return file.descriptor >= 0; }

void EraseOutputFile(const std::string& name, const FileIdentity& identity) {
  // lstat: a symbolic link by that name is not our file, and unlink would remove the link.
  struct stat status {};
  if (!identity.regular || !NameReachesSystem(name)) return;
  if (lstat(name.c_str(), &status) != 0) {
    if (errno == ENOENT) return;  // already gone
    FatalFailure(errno, FailureSite::OutputErase);
  }
  if (!SameFile(IdentityOf(status), identity)) return;
  if (unlink(name.c_str()) != 0 && errno != ENOENT) FatalFailure(errno, FailureSite::OutputErase);
}
