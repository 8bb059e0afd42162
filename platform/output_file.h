// The output of a run: a buffered byte stream whose line ends are CR LF, or
// what its conversion makes of them, written out in whole buffers by the
// writer thread. Creating, opening, emptying and erasing it take care never
// to touch a file that is not the run's own.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "charset/charset.h"
#include "platform/file_identity.h"
#include "platform/page_memory.h"
#include "platform/result.h"

// The output has OutputBufferCount buffers of OutputBufferSize: one is filled
// while the others are written out.
inline constexpr std::size_t OutputBufferSize = 256 * 1024;
inline constexpr std::size_t OutputBufferCount = 4;

// How the bytes written are changed on their way to the file: every line
// end, and every CR LF pair in the bytes, becomes lineEnd; every other byte
// becomes its entry in charset, or stays as it is without one.
struct OutputConversion {
  const CharsetTable* charset = nullptr;
  std::string_view lineEnd = "\r\n";
  // False: a packed table's changed bytes go through the portable byte loop
  // even where the processor has the wide vector instructions (for tests).
  bool wideVectors = true;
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
  // The spares taken in turn (UseFewerOutputSpares); the others are never
  // touched, so their pages cost no memory.
  std::size_t sparesInUse = OutputBufferCount - 1;
  // An output of one buffer whose record serves file after file: every
  // closing keeps the buffer, as CloseOutputFileKeepingBuffer does.
  bool keepsBuffer = false;
  std::size_t used = 0;
  // The size the file had when opened.
  std::int64_t sizeAtOpening = 0;
  // Null: bytes are written as they are, and line ends are CR LF.
  const OutputConversion* conversion = nullptr;
  // True when this run created the file; true for replacing when it was there
  // before (and is replaced before the first note); neither for standard output.
  bool created = false;
  bool replacing = false;
  // The name it was opened by, and the old file's mode, owner and links; for
  // a file opened in a folder by its handle, the handle and the entry.
  std::string path;
  int atFolder = -1;
  std::string entry;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 0;
  // A replacement by way of a new file: the old file's descriptor, held open
  // (and so locked) to the end; the folder both are in; the new file's name
  // and the old one's in it. -1 when the output is written in place.
  int replacedDescriptor = -1;
  int folder = -1;
  std::string replacementName;
  std::string finalName;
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
Status CreateOutputFile(OutputFile& file, const std::string& name);

// Opens the existing file name, which must still be the file expected (failed
// with OutputReplacedError, nothing written, when it is another); nothing is
// created.
Status OpenExistingOutputFile(OutputFile& file, const std::string& name, const FileIdentity& expected);

// As CreateOutputFile and OpenExistingOutputFile, for entry in the folder
// open as folder (kept open by the caller), never following a symbolic link
// there (failed with ELOOP).
Status CreateOutputFileAt(OutputFile& file, int folder, const std::string& entry);
Status OpenExistingOutputFileAt(OutputFile& file, int folder, const std::string& entry, const FileIdentity& expected);

// What entry in folder is, not following a symbolic link: failed when it
// cannot be looked at (ENOENT: there is none).
struct EntryLook {
  FileIdentity identity;
  bool symbolicLink = false;
  nlink_t links = 0;
};
Status LookAtEntry(int folder, const std::string& entry, EntryLook& look);

// Standard output as it is, taken as the output: never locked, emptied or
// erased; failed with EBADF when it is not open for writing.
Status OpenStandardOutput(OutputFile& file);

// Takes descriptor, a file this run has just created, as an output of one
// buffer: each time it is full it is written out at once, and no thread is
// started for it, so that many such files cost little time and memory. The
// buffer a closing kept (CloseOutputFileKeepingBuffer) is used again. Failed
// with ENOMEM, the descriptor closed, when memory is short.
Status AdoptCreatedOutput(OutputFile& file, int descriptor);

// Prepares an output that was there before for its first bytes: they go into
// a new file beside it (its target, for a symbolic link), "NAME.partial",
// made with the old one's mode and, where the process may, its owner and
// group, which replaces it at the closing; an end before that removes the new
// file, keeps the old one and says so on standard error. Where that cannot
// serve (a folder that cannot be written, a file with more than one hard link,
// a name that no longer leads to it) the old file is emptied and written in
// place. One this run created is empty already, and standard output is left
// as it is.
Status EmptyOutputFile(OutputFile& file);

// Has name in folder, a file this run created and is writing, removed at an
// early end of the process (a fatal report, a signal) until
// ForgetUnfinishedFile: so that no half-written file is left. One at a time.
void RemoveIfUnfinished(int folder, const std::string& name);
void ForgetUnfinishedFile();

// The suffix of the new file that replaces an output.
inline constexpr std::string_view ReplacementSuffix = ".partial";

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
// Both in one call: bytes, then the line end.
void WriteOutputConvertedLine(OutputFile& file, std::string_view bytes);
// bytes[0, count) and the line end through the conversion, as
// WriteOutputShortLine: readable is how many bytes from bytes on may be read.
void WriteOutputConvertedShortLine(OutputFile& file, const char* bytes, std::size_t count, std::size_t readable);

// Conversion into memory, for bytes converted before they are written (the
// wrapped blocks of converter/notes_aside.h, on worker threads): only for a
// conversion whose set is packed (ConvertsInMemory).
bool ConvertsInMemory(const OutputConversion& conversion);
// The most by which the conversion of a prefix of bytes can be longer than
// the prefix: what its entries of more than one byte add (ConversionGrowth,
// a byte at a time), or at most the bytes that can grow each by the set's
// longest entry (ConversionGrowthBound, which only counts them).
std::size_t ConversionGrowth(const OutputConversion& conversion, std::string_view bytes);
std::size_t ConversionGrowthBound(const OutputConversion& conversion, std::string_view bytes);
// Writes the conversion of bytes (a CR at their end has no LF after it) from
// out on and returns its end. out may lie before bytes in the same memory,
// the conversion made in place, when it stays ConversionLead bytes behind:
// out + ConversionLead + ConversionGrowth(bytes) <= bytes.data(). Otherwise
// out has room for 4 * bytes.size() + ConversionLead bytes. Each store
// reaches at most 16 bytes beyond what is converted so far, and only bytes
// already read (platform/output_file.cpp, ConvertPacked).
inline constexpr std::size_t ConversionLead = 64;
char* ConvertInMemory(const OutputConversion& conversion, std::string_view bytes, char* out);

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

// Room for count bytes at the end of the buffer being filled, for a caller
// that builds them there and then keeps them with KeepOutputRoom; nullptr
// when the buffer has less left. Bytes never kept are not written.
inline char* OutputRoom(OutputFile& file, std::size_t count) {
  return OutputBufferSize - file.used >= count ? file.buffer.get() + file.used : nullptr;
}

// Keeps the bytes built in the room OutputRoom gave, up to end.
inline void KeepOutputRoom(OutputFile& file, const char* end) {
  file.used = static_cast<std::size_t>(end - file.buffer.get());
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
    WriteOutputConvertedLine(file, bytes);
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
  if (file.conversion != nullptr) [[unlikely]] {
    WriteOutputConvertedShortLine(file, bytes, count, readable);
    return;
  }
  if (count + OutputLineEnd.size() <= ShortLineCopySize && readable >= ShortLineCopySize &&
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

// Finishes the handed-over writes, writes out what the buffer holds, closes
// and releases the buffers, puts a replacement in the old file's place, and
// so gives up the lock; failures are fatal.
void CloseOutputFile(OutputFile& file);

// As CloseOutputFile, but an output of one buffer keeps it for the next
// file that AdoptCreatedOutput takes into the same record.
void CloseOutputFileKeepingBuffer(OutputFile& file);

// Has the output take only the first count spares in turn (at least one),
// for a run that holds memory of its own elsewhere: each is filled again once
// its write has been made, while how the writes ended is still collected as
// with every spare, so that a failed write shows in the same note. Only
// before the first buffer is handed over; false, nothing changed, otherwise
// or for an output without spares.
bool UseFewerOutputSpares(OutputFile& file, std::size_t count);

bool OutputIsOpen(const OutputFile& file);

// Deletes name only while the name itself (not a link to it) is still the
// regular file identity; a name already gone (before the look or the
// deletion) is left so. A failed look-up or deletion is fatal.
void EraseOutputFile(const std::string& name, const FileIdentity& identity);

// As EraseOutputFile, for entry in the folder open as folder.
void EraseOutputFileAt(int folder, const std::string& entry, const FileIdentity& identity);
