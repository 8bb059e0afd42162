#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LMN_WIDE_CONVERSION 1
#endif

#include "platform/fatal.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "platform/write_all.h"
#include "platform/writer_thread.h"

namespace {

// Writes all of bytes to the output at once; anything less is fatal.
void WriteAllOrDie(OutputFile& file, const char* bytes, std::size_t count) {
  const Status result = WriteAllBytes(file.descriptor, bytes, count);
  if (!IsOk(result)) FatalFailure(result, FailureSite::OutputWrite);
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
  // The spare taken next was handed over sparesInUse hand-overs ago.
  const std::size_t handed = WritesHandedOver();
  if (handed >= file.sparesInUse) AwaitWriteMade(handed - file.sparesInUse);
  if (handed == OutputBufferCount - 1) {
    const Status result = CollectWrite();
    if (!IsOk(result)) FatalFailure(result, FailureSite::OutputWrite);
  }
  HandOverWrite(file.descriptor, file.buffer.get(), file.used);
  file.buffer.swap(file.spares[file.nextSpare]);
  file.nextSpare = (file.nextSpare + 1) % file.sparesInUse;
  file.used = 0;
}

void ReleaseOutputBuffers(OutputFile& file) {
  file.buffer.reset();
  for (PageAlignedBuffer<char>& spare : file.spares) spare.reset();
}

// Gives up an output that could not be opened: its buffers go, error stays.
Status DropOutput(OutputFile& file, int error) {
  ReleaseOutputBuffers(file);
  return FailedStatus(error);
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
Status AdoptOutput(OutputFile& file, int descriptor, const struct stat& status, OutputOrigin origin) {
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
  file.sparesInUse = OutputBufferCount - 1;
  file.sizeAtOpening = status.st_size;
  file.created = origin == OutputOrigin::Created;
  file.replacing = origin == OutputOrigin::Existing;
  file.mode = status.st_mode;
  file.owner = status.st_uid;
  file.group = status.st_gid;
  file.links = status.st_nlink;
  return StatusOk;
}

// Reserves every output buffer; false, none kept, when memory is short.
bool ReserveOutputBuffers(OutputFile& file) {
  file.buffer = ReservePageAligned<char>(OutputBufferSize);
  bool reserved = file.buffer != nullptr;
  for (PageAlignedBuffer<char>& spare : file.spares) {
    if (reserved) spare = ReservePageAligned<char>(OutputBufferSize);
    reserved = reserved && spare != nullptr;
  }
  if (!reserved) ReleaseOutputBuffers(file);
  return reserved;
}

}  // namespace

Status CreateOutputFile(OutputFile& file, const std::string& name) {
  if (!ReserveOutputBuffers(file)) return FailedStatus(ENOMEM);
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

Status OpenExistingOutputFile(OutputFile& file, const std::string& name, const FileIdentity& expected) {
  if (!ReserveOutputBuffers(file)) return FailedStatus(ENOMEM);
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
  const Status adopted = AdoptOutput(file, descriptor, status, OutputOrigin::Existing);
  if (IsOk(adopted)) file.path = name;
  return adopted;
}

Status CreateOutputFileAt(OutputFile& file, int folder, const std::string& entry) {
  if (!ReserveOutputBuffers(file)) return FailedStatus(ENOMEM);
  if (!NameReachesSystem(entry)) return DropOutput(file, EINVAL);
  const int descriptor =
      openat(folder, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor < 0) return DropOutput(file, errno);
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    close(descriptor);
    if (fstatat(folder, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        status.st_size == 0) {
      unlinkat(folder, entry.c_str(), 0);
    }
    return DropOutput(file, error);
  }
  const Status adopted = AdoptOutput(file, descriptor, status, OutputOrigin::Created);
  if (IsOk(adopted)) {
    file.atFolder = folder;
    file.entry = entry;
  }
  return adopted;
}

Status OpenExistingOutputFileAt(OutputFile& file, int folder, const std::string& entry, const FileIdentity& expected) {
  if (!ReserveOutputBuffers(file)) return FailedStatus(ENOMEM);
  if (!NameReachesSystem(entry)) return DropOutput(file, EINVAL);
  // Not waiting: a FIFO put there since the look must not hold the run.
  const int descriptor = openat(folder, entry.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) return DropOutput(file, errno);
  struct stat status {};
  const bool identified = fstat(descriptor, &status) == 0 && fcntl(descriptor, F_SETFL, 0) == 0;
  const int error = identified ? OutputReplacedError : errno;
  // Another hard link made since the look is refused as another file.
  if (!identified || !SameFile(IdentityOf(status), expected) || status.st_nlink > 1) {
    close(descriptor);
    return DropOutput(file, error);
  }
  const Status adopted = AdoptOutput(file, descriptor, status, OutputOrigin::Existing);
  if (IsOk(adopted)) {
    file.atFolder = folder;
    file.entry = entry;
  }
  return adopted;
}

Status LookAtEntry(int folder, const std::string& entry, EntryLook& look) {
  if (!NameReachesSystem(entry)) return FailedStatus(EINVAL);
  struct stat status {};
  if (fstatat(folder, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return FailedStatus(errno);
  look.identity = IdentityOf(status);
  look.symbolicLink = S_ISLNK(status.st_mode);
  look.links = status.st_nlink;
  return StatusOk;
}

Status OpenStandardOutput(OutputFile& file) {
  if (!ReserveOutputBuffers(file)) return FailedStatus(ENOMEM);
  // Open only for reading (or closed): refused now, before a note is lost.
  if (const Status writable = StandardStreamOpenFor(STDOUT_FILENO, O_RDONLY); !IsOk(writable)) {
    return DropOutput(file, writable.error);
  }
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0) return DropOutput(file, errno);
  return AdoptOutput(file, STDOUT_FILENO, status, OutputOrigin::Standard);
}

Status AdoptCreatedOutput(OutputFile& file, int descriptor) {
  // The buffer kept by CloseOutputFileKeepingBuffer serves again: a page-aligned
  // buffer this large is mapped anew, and its pages faulted in, each time.
  if (!file.buffer || file.spares[0]) {
    ReleaseOutputBuffers(file);
    file.buffer = ReservePageAligned<char>(OutputBufferSize);
  }
  if (!file.buffer) {
    close(descriptor);
    return FailedStatus(ENOMEM);
  }
  file.descriptor = descriptor;
  file.used = 0;
  file.nextSpare = 0;
  file.sparesInUse = OutputBufferCount - 1;
  file.sizeAtOpening = 0;
  file.created = true;
  file.replacing = false;
  return StatusOk;
}

namespace {

// The replacement under way, for an end before it is in place: read by
// ExitProcess's cleanup, in a signal handler too, so plain bytes set before
// it is marked active.
struct PendingReplacement {
  volatile std::sig_atomic_t active = 0;
  int folder = -1;
  char name[NAME_MAX + 1] = {};
  char note[PATH_MAX + 256] = {};
  std::size_t noteLength = 0;
};

PendingReplacement pending;

// Removes the unfinished file and, for a replacement, says that the old one was kept.
void AbandonReplacement() {
  if (pending.active == 0) return;
  pending.active = 0;
  unlinkat(pending.folder, pending.name, 0);
  if (pending.noteLength == 0) return;
  ssize_t ignored = write(STDERR_FILENO, pending.note, pending.noteLength);
  (void)ignored;
}

// Marks name in folder as the file to remove at an early end, with note to
// write then; false when the name does not fit.
bool MarkPending(int folder, const std::string& name, const std::string& note) {
  if (name.size() > NAME_MAX || note.size() > sizeof pending.note) return false;
  pending.active = 0;
  std::memcpy(pending.name, name.c_str(), name.size() + 1);
  std::memcpy(pending.note, note.data(), note.size());
  pending.noteLength = note.size();
  pending.folder = folder;
  SetExitCleanup(AbandonReplacement);
  pending.active = 1;
  return true;
}

// Opens the folder of the file that path finally leads to, and sets name to
// its entry there; false when the entry is not the opened file.
bool OpenFinalFolder(const OutputFile& file, int& folder, std::string& name) {
  char* resolved = realpath(file.path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string real(resolved);
  std::free(resolved);
  const std::size_t slash = real.rfind('/');
  name = real.substr(slash + 1);
  const std::string parent = slash == 0 ? "/" : real.substr(0, slash);
  folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat status {};
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(IdentityOf(status), file.identity)) {
    close(folder);
    return false;
  }
  return true;
}

// Creates the new file beside the old one, as the old one's, and writes the
// output into it from now on; false, nothing changed, when that cannot serve.
bool BeginReplacement(OutputFile& file) {
  if (file.links != 1 || (file.path.empty() && file.atFolder < 0)) return false;
  int folder = -1;
  std::string finalName;
  if (file.atFolder >= 0) {
    // Its own handle, closed at the end like one opened here.
    folder = fcntl(file.atFolder, F_DUPFD_CLOEXEC, 0);
    finalName = file.entry;
    if (folder < 0) return false;
  } else if (!OpenFinalFolder(file, folder, finalName)) {
    return false;
  }
  // In a sticky folder (/tmp) only the owner of a file, or of the folder, may
  // rename over it: another's file is written in place, as it may be.
  struct stat folderStatus {};
  const uid_t user = geteuid();
  if (fstat(folder, &folderStatus) != 0 || ((folderStatus.st_mode & S_ISVTX) != 0 && user != 0 &&
                                            file.owner != user && folderStatus.st_uid != user)) {
    close(folder);
    return false;
  }
  // NAME.partial, NAME.partial.2, ...; a name too long for that is cut before
  // the suffix, its new file named so only until the rename.
  const auto replacementName = [&finalName](int number) {
    std::string suffix(ReplacementSuffix);
    if (number > 1) {
      suffix += '.';
      suffix += std::to_string(number);
    }
    std::string name(finalName, 0, NAME_MAX - std::min<std::size_t>(NAME_MAX, suffix.size()));
    name.append(suffix);
    return name;
  };
  std::string name;
  int descriptor = -1;
  // One left by a run that was killed is not ours to replace: the next number.
  for (int number = 1; number <= 100; ++number) {
    name = replacementName(number);
    descriptor = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (descriptor >= 0 || errno != EEXIST) break;
  }
  if (descriptor < 0 || !MarkPending(folder, name, NamedOutputLine("not replaced, the old file was kept"))) {
    if (descriptor >= 0) {
      close(descriptor);
      unlinkat(folder, name.c_str(), 0);
    }
    close(folder);
    return false;
  }
  // The owner first: a change of owner clears the set-user-ID bits.
  if (fchown(descriptor, file.owner, file.group) != 0) {
    const int ignored = fchown(descriptor, static_cast<uid_t>(-1), file.group);
    (void)ignored;
  }
  const int ignored = fchmod(descriptor, file.mode & 07777);
  (void)ignored;
  file.replacedDescriptor = file.descriptor;
  file.descriptor = descriptor;
  file.folder = folder;
  file.replacementName = name;
  file.finalName = finalName;
  return true;
}

// Puts the closed new file in the old one's place and lets the old one go; a
// failed rename is fatal, and the end removes the new file.
void CompleteReplacement(OutputFile& file) {
  const char* replacement = file.replacementName.c_str();
  const char* final = file.finalName.c_str();
  // The two exchanged, then the old one removed under the new one's name: a
  // rename over the old file makes ext4 start writing the new one out within
  // the call, which made replacing a large output a third slower than writing
  // it in place. A file system that cannot exchange gets the plain rename.
  if (renameat2(file.folder, replacement, file.folder, final, RENAME_EXCHANGE) == 0) {
    pending.active = 0;
    unlinkat(file.folder, replacement, 0);
  } else if (renameat(file.folder, replacement, file.folder, final) != 0) {
    FatalFailure(FailedWriteStatus(errno), FailureSite::OutputClose);
  }
  pending.active = 0;
  // Nothing was written through it: its close can lose nothing.
  close(file.replacedDescriptor);
  close(file.folder);
  file.replacedDescriptor = -1;
  file.folder = -1;
}

}  // namespace

void RemoveIfUnfinished(int folder, const std::string& name) {
  // A name too long to keep was not creatable either.
  (void)MarkPending(folder, name, "");
}

void ForgetUnfinishedFile() { pending.active = 0; }

Status EmptyOutputFile(OutputFile& file) {
  if (file.replacing && file.identity.regular && BeginReplacement(file)) return StatusOk;
  // Only a file that holds something is truncated: on some file systems a
  // truncation makes the close write out everything written since.
  if (file.replacing && file.identity.regular && file.sizeAtOpening > 0 && ftruncate(file.descriptor, 0) != 0) {
    return FailedStatus(errno);
  }
  return StatusOk;
}

bool UseFewerOutputSpares(OutputFile& file, std::size_t count) {
  if (!file.spares[0] || count == 0 || count > OutputBufferCount - 1 || file.nextSpare != 0 || WritesHandedOver() > 0) {
    return false;
  }
  file.sparesInUse = count;
  return true;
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
    const Status result = CollectWrite();
    if (!IsOk(result)) FatalFailure(result, FailureSite::OutputWrite);
  }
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

// Which bytes stop a run that is copied as it is: those with the high bit set
// (highBits 0x80), CR (carriageReturn '\r'), both, or neither (0).
struct RunStops {
  unsigned char highBits = 0;
  unsigned char carriageReturn = 0;
};

bool StopsRun(RunStops stops, unsigned char byte) {
  return (byte & stops.highBits) != 0 || (stops.carriageReturn != 0 && byte == stops.carriageReturn);
}

// Copies bytes[0, count) to out as far as the first byte that stops a run, and
// returns how many bytes that is. Vectors of 16 bytes are stored whole before
// they are looked at; no store goes beyond out + count.
std::size_t CopyRun(char* out, const char* bytes, std::size_t count, RunStops stops) {
  std::size_t at = 0;
#if defined(__SSE2__)
  if (count >= 16) {
    const __m128i highMask = _mm_set1_epi8(static_cast<char>(stops.highBits));
    const __m128i carriageReturns = _mm_set1_epi8(static_cast<char>(stops.carriageReturn));
    const int crMask = stops.carriageReturn != 0 ? 0xFFFF : 0;
    auto stopping = [highMask, carriageReturns, crMask](__m128i vector) {
      const int high = _mm_movemask_epi8(_mm_and_si128(vector, highMask));
      const int crs = _mm_movemask_epi8(_mm_cmpeq_epi8(vector, carriageReturns)) & crMask;
      return static_cast<unsigned>(high | crs);
    };
    for (; count - at >= 16; at += 16) {
      const __m128i vector = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), vector);
      if (const unsigned mask = stopping(vector); mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    if (at == count) return at;
    // The last 16 bytes, which overlap the ones already copied (with the same bytes).
    const std::size_t last = count - 16;
    const __m128i vector = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + last));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last), vector);
    const unsigned mask = stopping(vector) >> (at - last);
    return mask != 0 ? at + static_cast<std::size_t>(__builtin_ctz(mask)) : count;
  }
#endif
  for (; at < count && !StopsRun(stops, static_cast<unsigned char>(bytes[at])); ++at) out[at] = bytes[at];
  return at;
}


// The packed conversion: every byte's bytes (at most four) stored whole from
// its table word and the output moved on by its length, without a branch on
// the byte; with dropCr, a CR before LF has no length (CR LF becomes LF).

// bytes[0, count) into out; bytes[count] is read as the byte after the last
// when next says it is there. Writes up to 4 * count bytes from out on.
template <bool dropCr>
char* ConvertPackedBytes(char* out, const unsigned char* bytes, std::size_t count, bool next, const CharsetTable& table) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned byte = bytes[i];
    std::memcpy(out, &table.words[byte], 4);
    unsigned length = table.lengths[byte];
    if constexpr (dropCr) {
      const unsigned after = i + 1 < count || next ? bytes[i + 1] : 0;
      length -= static_cast<unsigned>(byte == '\r') & static_cast<unsigned>(after == '\n');
    }
    out += length;
  }
  return out;
}

// Sixteen bytes, bytes[16] read as the byte after them: the loop above with a
// fixed count, which the compiler unrolls.
template <bool dropCr>
char* ConvertPackedChunk(char* out, const unsigned char* bytes, const CharsetTable& table) {
  for (std::size_t i = 0; i < 16; ++i) {
    const unsigned byte = bytes[i];
    std::memcpy(out, &table.words[byte], 4);
    unsigned length = table.lengths[byte];
    if constexpr (dropCr) length -= static_cast<unsigned>(byte == '\r') & static_cast<unsigned>(bytes[i + 1] == '\n');
    out += length;
  }
  return out;
}

#if defined(LMN_WIDE_CONVERSION)

#define LMN_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

// True when the processor (and the system) has the byte permutes and the byte
// compression of AVX-512 VBMI and VBMI2, and BMI2's bit deposit.
bool HasWideConversion() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
  return has;
}

// bytes[0, count) through a packed table whose lower half is ASCII, 64 bytes
// at a time, bytes[count] read as the byte after the last when next says it
// is there; returns out moved on past their conversion. The last block is
// loaded under a mask, and every store is masked to the bytes it makes, so
// nothing is read past bytes[count] nor written past the conversion. A block
// without a byte to change is stored as it is. One with some is looked up in
// the table's planes (two 64-byte permutes cover the upper half), its bytes
// spread to a slot each, of 2 bytes when no entry among them is longer (most
// letters of most sets), else of 4, and the slots squeezed to their bytes.
template <bool dropCr, bool eightBitChanges>
LMN_WIDE_TARGET char* ConvertPackedBlocks(char* out, const unsigned char* bytes, std::size_t count, bool next,
                                           const CharsetTable& table) {
  // The orders that make the unpacks, which work inside 128-bit lanes, put
  // bytes in order into slots of 4 bytes (wide[16l + 4k + j] takes byte
  // 16k + 4l + j, so that the k-th result holds bytes 16k to 16k + 15) and
  // of 2 bytes (narrow[16l + 8k + j] takes byte 32k + 8l + j).
  alignas(64) static constexpr std::array<std::uint8_t, 64> wideOrder = [] {
    std::array<std::uint8_t, 64> order{};
    for (unsigned l = 0; l < 4; ++l) {
      for (unsigned k = 0; k < 4; ++k) {
        for (unsigned j = 0; j < 4; ++j) order[16 * l + 4 * k + j] = static_cast<std::uint8_t>(16 * k + 4 * l + j);
      }
    }
    return order;
  }();
  alignas(64) static constexpr std::array<std::uint8_t, 64> narrowOrder = [] {
    std::array<std::uint8_t, 64> order{};
    for (unsigned l = 0; l < 4; ++l) {
      for (unsigned k = 0; k < 2; ++k) {
        for (unsigned j = 0; j < 8; ++j) order[16 * l + 8 * k + j] = static_cast<std::uint8_t>(32 * k + 8 * l + j);
      }
    }
    return order;
  }();
  // The first byte of every slot of 4 and of 2 bytes.
  constexpr std::uint64_t wideFirsts = 0x1111111111111111ULL;
  constexpr std::uint64_t narrowFirsts = 0x5555555555555555ULL;
  const __m512i toWide = _mm512_load_si512(wideOrder.data());
  const __m512i toNarrow = _mm512_load_si512(narrowOrder.data());
  const __m512i carriageReturns = _mm512_set1_epi8('\r');
  const __m512i lineFeeds = _mm512_set1_epi8('\n');
  // The masked permute, under a mask of every byte: the plain one's undefined
  // start makes g++ warn.
  constexpr __mmask64 everyByte = ~__mmask64{0};
  __m512i planes[4][2];
  for (std::size_t k = 0; k < 4; ++k) {
    planes[k][0] = _mm512_load_si512(table.planes[k].data() + 128);
    planes[k][1] = _mm512_load_si512(table.planes[k].data() + 192);
  }
  // The first count bits (all 64 from 64 on).
  const auto firstBits = [](std::size_t count) LMN_WIDE_TARGET {
    return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(std::min<std::size_t>(count, 64)));
  };
  // Byte k of the entries of the bytes of block: an ASCII byte's byte 0 is
  // itself, the others zeros.
  const auto entryBytes = [&planes](std::size_t k, __m512i block, __mmask64 high) LMN_WIDE_TARGET {
    return k == 0 ? _mm512_mask2_permutex2var_epi8(planes[0][0], block, high, planes[0][1])
                  : _mm512_maskz_permutex2var_epi8(high, planes[k][0], block, planes[k][1]);
  };
  // Stores the bytes of words that are kept, squeezed together, and no more.
  const auto squeeze = [&firstBits](char* out, __m512i words, std::uint64_t kept) LMN_WIDE_TARGET {
    const auto length = static_cast<std::size_t>(_mm_popcnt_u64(kept));
    _mm512_mask_storeu_epi8(out, firstBits(length), _mm512_maskz_compress_epi8(kept, words));
    return out + length;
  };
  for (std::size_t at = 0; at < count; at += 64) {
    const std::size_t left = count - at;
    const __mmask64 held = firstBits(left);
    const __m512i block = _mm512_maskz_loadu_epi8(held, bytes + at);
    // Without a set (eightBitChanges false) only the CRs before LF change.
    const __mmask64 high = eightBitChanges ? _mm512_movepi8_mask(block) : 0;
    __mmask64 pairs = 0;
    if constexpr (dropCr) {
      // The bytes after those of the block that may be read.
      const __m512i after = _mm512_maskz_loadu_epi8(firstBits(left - 1 + (next ? 1 : 0)), bytes + at + 1);
      pairs = _mm512_cmpeq_epi8_mask(block, carriageReturns) & _mm512_cmpeq_epi8_mask(after, lineFeeds);
    }
    if (high == 0) {
      // ASCII: stored as it is, less the CRs before LF.
      if (pairs == 0 && left >= 64) {
        _mm512_storeu_si512(out, block);
        out += 64;
      } else {
        out = squeeze(out, block, held & ~pairs);
      }
      continue;
    }
    // A slot keeps its first byte (but a CR before LF's, and those of bytes
    // past the last) and the bytes after it that are not zero: an entry's bytes
    // after its first never are (PackCharset), and those past its length always are.
    const __mmask64 dropped = ~held | pairs;
    if (_mm512_test_epi8_mask(entryBytes(2, block, high), entryBytes(2, block, high)) == 0) {
      // No entry of more than 2 bytes: slots of 2, 32 bytes at a time.
      const __m512i moved = _mm512_maskz_permutexvar_epi8(everyByte, toNarrow, block);
      const __mmask64 movedHigh = _mm512_movepi8_mask(moved);
      const __m512i b0 = entryBytes(0, moved, movedHigh);
      const __m512i b1 = entryBytes(1, moved, movedHigh);
      const __m512i words[2] = {_mm512_unpacklo_epi8(b0, b1), _mm512_unpackhi_epi8(b0, b1)};
      for (std::size_t k = 0; k < 2; ++k) {
        const std::uint64_t kept = (_mm512_test_epi8_mask(words[k], words[k]) | narrowFirsts) &
                                   ~_pdep_u64((dropped >> (32 * k)) & 0xFFFFFFFF, narrowFirsts);
        out = squeeze(out, words[k], kept);
      }
      continue;
    }
    // Slots of 4, 16 bytes at a time.
    const __m512i moved = _mm512_maskz_permutexvar_epi8(everyByte, toWide, block);
    const __mmask64 movedHigh = _mm512_movepi8_mask(moved);
    const __m512i b0 = entryBytes(0, moved, movedHigh);
    const __m512i b1 = entryBytes(1, moved, movedHigh);
    const __m512i b2 = entryBytes(2, moved, movedHigh);
    const __m512i b3 = entryBytes(3, moved, movedHigh);
    const __m512i low01 = _mm512_unpacklo_epi8(b0, b1);
    const __m512i high01 = _mm512_unpackhi_epi8(b0, b1);
    const __m512i low23 = _mm512_unpacklo_epi8(b2, b3);
    const __m512i high23 = _mm512_unpackhi_epi8(b2, b3);
    const __m512i words[4] = {_mm512_unpacklo_epi16(low01, low23), _mm512_unpackhi_epi16(low01, low23),
                              _mm512_unpacklo_epi16(high01, high23), _mm512_unpackhi_epi16(high01, high23)};
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint64_t kept = (_mm512_test_epi8_mask(words[k], words[k]) | wideFirsts) &
                                 ~_pdep_u64((dropped >> (16 * k)) & 0xFFFF, wideFirsts);
      out = squeeze(out, words[k], kept);
    }
  }
  return out;
}

#endif

// bytes[0, count) through the packed table into out, which has room for
// 4 * count bytes; bytes[count] is the byte after them when next says so.
template <bool dropCr>
char* ConvertPacked(char* out, const unsigned char* bytes, std::size_t count, bool next, const CharsetTable& table,
                    bool wide) {
#if defined(LMN_WIDE_CONVERSION)
  if (wide && table.lowerHalfAscii) {
    return table.everyByteItself ? ConvertPackedBlocks<dropCr, false>(out, bytes, count, next, table)
                                 : ConvertPackedBlocks<dropCr, true>(out, bytes, count, next, table);
  }
#else
  (void)wide;
#endif
  // The table's flags read once: a store through out could change them, as
  // far as the compiler knows, and they would be read again for each chunk.
  const bool asciiStays = table.lowerHalfAscii;
  const bool eightBitStays = table.everyByteItself;
  std::size_t at = 0;
  for (; at + 16 < count; at += 16) {
#if defined(__SSE2__)
    if (asciiStays) {
      // A chunk without a byte to change is stored as it is.
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      int stops = eightBitStays ? 0 : _mm_movemask_epi8(chunk);
      if constexpr (dropCr) stops |= _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')));
      if (stops == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
        out += 16;
        continue;
      }
      // One byte to change, as in most chunks of mostly ASCII text (a line's
      // CR, a rare letter): the bytes around it are stored whole, from loads
      // that stay inside the bytes given.
      if ((stops & (stops - 1)) == 0 && at + 32 <= count) {
        const auto stop = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(stops)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
        out = ConvertPackedBytes<dropCr>(out + stop, bytes + at + stop, 1, true, table);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + stop + 1)));
        out += 15 - stop;
        continue;
      }
      // Two, as where a line's CR meets an accented letter or a blank line:
      // the same, twice. Only where CRs are dropped: without them two in a
      // chunk are rare, and the test costs more than it saves (writers_bench).
      const unsigned rest = stops & (stops - 1);
      if (dropCr && (rest & (rest - 1)) == 0 && at + 32 <= count) {
        const auto first = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(stops)));
        const auto second = static_cast<std::size_t>(__builtin_ctz(rest));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
        out = ConvertPackedBytes<dropCr>(out + first, bytes + at + first, 1, true, table);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + first + 1)));
        out = ConvertPackedBytes<dropCr>(out + (second - first - 1), bytes + at + second, 1, true, table);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + second + 1)));
        out += 15 - second;
        continue;
      }
    }
#else
    (void)asciiStays;
    (void)eightBitStays;
#endif
    out = ConvertPackedChunk<dropCr>(out, bytes + at, table);
  }
  return ConvertPackedBytes<dropCr>(out, bytes + at, count - at, next, table);
}

// The packed table a conversion goes through, or null when it cannot: a set
// that is not packed, or a line end other than CR LF or LF.
const CharsetTable* PackedTable(const OutputConversion& conversion) {
  const CharsetTable& table = conversion.charset != nullptr ? *conversion.charset : IdentityCharset();
  if (!table.packed || (conversion.lineEnd != OutputLineEnd && conversion.lineEnd != "\n")) return nullptr;
  return &table;
}

// True when the conversion goes by the wide vectors: asked for, and the processor has them.
bool UsesWideConversion(const OutputConversion& conversion) {
#if defined(LMN_WIDE_CONVERSION)
  return conversion.wideVectors && HasWideConversion();
#else
  (void)conversion;
  return false;
#endif
}

// Writes bytes through the packed table: as many as surely fit the buffer's
// room at a time, and a byte at a time when the room is short, so that every
// buffer fills exactly.
void WritePackedConversion(OutputFile& file, std::string_view bytes, const CharsetTable& table) {
  const OutputConversion& conversion = *file.conversion;
  const bool dropCr = conversion.lineEnd != OutputLineEnd;
  const bool wide = UsesWideConversion(conversion);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t count = bytes.size();
  // Room below which a byte goes at a time: the most a chunk of 16 and the byte after it make.
  constexpr std::size_t shortRoom = 4 * 17;
  std::size_t at = 0;
  while (at < count) {
    const std::size_t room = OutputBufferSize - file.used;
    if (room < shortRoom) {
      WriteOutputBytes(file, ConvertedByte(conversion, bytes, at));
      continue;
    }
    const std::size_t take = std::min(count - at, room / 4);
    const bool next = at + take < count;
    char* out = file.buffer.get() + file.used;
    out = dropCr ? ConvertPacked<true>(out, in + at, take, next, table, wide)
                 : ConvertPacked<false>(out, in + at, take, next, table, wide);
    file.used = static_cast<std::size_t>(out - file.buffer.get());
    at += take;
  }
}

}  // namespace

bool ConvertsInMemory(const OutputConversion& conversion) { return PackedTable(conversion) != nullptr; }

std::size_t ConversionGrowthBound(const OutputConversion& conversion, std::string_view bytes) {
  const CharsetTable& table = *PackedTable(conversion);
  // CR LF becomes CR LF or LF, never more: only the bytes' entries grow.
  if (table.everyByteItself) return 0;
  // Only the upper half grows in a set whose lower half is ASCII.
  const std::size_t from = table.lowerHalfAscii ? 0x80 : 0;
  std::size_t longest = 1;
  for (std::size_t byte = from; byte < 256; ++byte) longest = std::max<std::size_t>(longest, table.lengths[byte]);
  if (from == 0) return bytes.size() * (longest - 1);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t count = bytes.size();
  std::size_t high = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= count; at += 16) {
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at))));
    high += static_cast<std::size_t>(__builtin_popcount(mask));
  }
#endif
  for (; at < count; ++at) high += in[at] >> 7;
  return high * (longest - 1);
}

std::size_t ConversionGrowth(const OutputConversion& conversion, std::string_view bytes) {
  const CharsetTable& table = *PackedTable(conversion);
  if (table.everyByteItself) return 0;
  std::size_t growth = 0;
  for (const char byte : bytes) {
    const unsigned length = table.lengths[static_cast<unsigned char>(byte)];
    growth += length > 1 ? length - 1 : 0;
  }
  return growth;
}

char* ConvertInMemory(const OutputConversion& conversion, std::string_view bytes, char* out) {
  const CharsetTable& table = *PackedTable(conversion);
  const bool wide = UsesWideConversion(conversion);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  return conversion.lineEnd != OutputLineEnd ? ConvertPacked<true>(out, in, bytes.size(), false, table, wide)
                                             : ConvertPacked<false>(out, in, bytes.size(), false, table, wide);
}

void WriteOutputConverted(OutputFile& file, std::string_view bytes) {
  const OutputConversion& conversion = *file.conversion;
  if (const CharsetTable* packed = PackedTable(conversion); packed != nullptr) {
    WritePackedConversion(file, bytes, *packed);
    return;
  }
  const CharsetTable* const charset = conversion.charset;
  // Runs the conversion leaves as they are, copied whole: bytes below 0x80 in
  // a set whose lower half is ASCII (or every byte without a set), but CR when
  // CR LF becomes another line end. A set of another kind goes byte by byte.
  const bool runs = charset == nullptr || charset->lowerHalfAscii;
  RunStops stops;
  if (charset != nullptr) stops.highBits = 0x80;
  if (conversion.lineEnd != OutputLineEnd) stops.carriageReturn = '\r';
  // Room for the longest replacement of one byte: a table entry or a line end.
  constexpr std::size_t room = Utf8BytesLimit;
  static_assert(room >= OutputLineEnd.size() && room >= 4);
  const std::size_t count = bytes.size();
  std::size_t at = 0;
  while (at < count) {
    if (OutputBufferSize - file.used < room) {
      // Near the buffer's end a byte at a time, so that the buffer fills exactly.
      WriteOutputBytes(file, ConvertedByte(conversion, bytes, at));
      continue;
    }
    char* out = file.buffer.get() + file.used;
    char* const end = file.buffer.get() + OutputBufferSize;
    char* const limit = end - room;
    while (at < count && out <= limit) {
      if (runs) {
        const std::size_t most = std::min(count - at, static_cast<std::size_t>(end - out));
        const std::size_t copied = CopyRun(out, bytes.data() + at, most, stops);
        out += copied;
        at += copied;
        if (at == count || out > limit) break;
      }
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte == '\r' && at + 1 < count && bytes[at + 1] == '\n') {
        if (conversion.lineEnd.size() == 1) {
          *out = conversion.lineEnd[0];
        } else {
          std::memcpy(out, conversion.lineEnd.data(), conversion.lineEnd.size());
        }
        out += conversion.lineEnd.size();
        at += 2;
      } else if (charset != nullptr) {
        const Utf8Bytes& replacement = (*charset)[byte];
        // Most entries are a character of up to four bytes.
        if (replacement.length <= 4) {
          std::memcpy(out, replacement.bytes, 4);
        } else {
          std::memcpy(out, replacement.bytes, replacement.length);
        }
        out += replacement.length;
        at += 1;
      } else {
        *out++ = static_cast<char>(byte);
        at += 1;
      }
    }
    file.used = static_cast<std::size_t>(out - file.buffer.get());
  }
}

void WriteOutputConvertedLineEnd(OutputFile& file) { WriteOutputBytes(file, file.conversion->lineEnd); }

void WriteOutputConvertedLine(OutputFile& file, std::string_view bytes) {
  WriteOutputConverted(file, bytes);
  WriteOutputBytes(file, file.conversion->lineEnd);
}

void WriteOutputConvertedShortLine(OutputFile& file, const char* bytes, std::size_t count, std::size_t readable) {
#if defined(__SSE2__)
  // A short line that the conversion leaves as it is, which most are, goes in
  // one fixed-size copy of ShortLineCopySize bytes, looked at all at once: no
  // loop whose length changes from line to line. The bytes copied beyond the
  // line are overwritten by what follows.
  const OutputConversion& conversion = *file.conversion;
  const bool runs = conversion.charset == nullptr || conversion.charset->lowerHalfAscii;
  constexpr std::size_t vectors = ShortLineCopySize / 16;
  static_assert(ShortLineCopySize % 16 == 0 && vectors <= 8);
  if (runs && count + OutputLineEnd.size() <= ShortLineCopySize && readable >= ShortLineCopySize &&
      OutputBufferSize - file.used >= ShortLineCopySize) {
    const __m128i highMask = _mm_set1_epi8(static_cast<char>(conversion.charset != nullptr ? 0x80 : 0));
    const bool lineEndChanges = conversion.lineEnd != OutputLineEnd;
    const __m128i carriageReturns = _mm_set1_epi8(lineEndChanges ? '\r' : '\0');
    const std::uint64_t crMask = lineEndChanges ? ~std::uint64_t{0} : 0;
    char* out = file.buffer.get() + file.used;
    std::uint64_t low = 0;   // a bit for each of the first 64 bytes that stops a run
    std::uint64_t high = 0;  // and for the rest
    for (std::size_t i = 0; i < vectors; ++i) {
      const __m128i vector = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), vector);
      const auto stopping = static_cast<std::uint64_t>(
          static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(vector, highMask))) |
          (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(vector, carriageReturns))) & crMask));
      if (i < 4) {
        low |= stopping << (16 * i);
      } else {
        high |= stopping << (16 * (i - 4));
      }
    }
    // Only the line's own bytes count.
    const std::uint64_t lowInLine = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    const std::uint64_t highInLine = count <= 64 ? 0 : (std::uint64_t{1} << (count - 64)) - 1;
    low &= lowInLine;
    high &= highInLine;
    if (low == 0 && high == 0 && conversion.lineEnd.size() <= OutputLineEnd.size()) {
      std::memcpy(out + count, conversion.lineEnd.data(), conversion.lineEnd.size());
      file.used += count + conversion.lineEnd.size();
      return;
    }
    // The bytes before the first that stops a run are in place; the rest goes the long way.
    const auto first = static_cast<std::size_t>(low != 0 ? __builtin_ctzll(low) : high != 0 ? 64 + __builtin_ctzll(high) : count);
    file.used += first;
    WriteOutputConvertedLine(file, std::string_view(bytes + first, count - first));
    return;
  }
#endif
  (void)readable;
  WriteOutputConvertedLine(file, std::string_view(bytes, count));
}

namespace {

// Writes out the handed-over buffers and what the buffer holds, then closes
// the output, its buffers released unless kept; failures are fatal.
void WriteOutAndClose(OutputFile& file, bool keepBuffer) {
  WriteOutOutput(file);
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  if (!keepBuffer && !file.keepsBuffer) ReleaseOutputBuffers(file);
  if (close(descriptor) != 0) FatalFailure(FailedWriteStatus(errno), FailureSite::OutputClose);
  if (file.replacedDescriptor >= 0) CompleteReplacement(file);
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
    FatalFailure(FailedStatus(errno), FailureSite::OutputErase);
  }
  if (!SameFile(IdentityOf(status), identity)) return;
  if (unlink(name.c_str()) != 0 && errno != ENOENT) FatalFailure(FailedStatus(errno), FailureSite::OutputErase);
}

void EraseOutputFileAt(int folder, const std::string& entry, const FileIdentity& identity) {
  struct stat status {};
  if (!identity.regular || !NameReachesSystem(entry)) return;
  if (fstatat(folder, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;  // already gone
    FatalFailure(FailedStatus(errno), FailureSite::OutputErase);
  }
  if (!SameFile(IdentityOf(status), identity)) return;
  if (unlinkat(folder, entry.c_str(), 0) != 0 && errno != ENOENT) FatalFailure(FailedStatus(errno), FailureSite::OutputErase);
}
