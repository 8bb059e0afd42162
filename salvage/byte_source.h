// A file seen as bytes at offsets, so that notes can be decoded anywhere in
// it without holding it in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "notesfile/notes_format.h"

// The longest view a reader of notes asks for: a longest text and the header
// that follows it.
inline constexpr std::size_t MaxSourceView = LongestNoteText + NoteHeaderSize;

// Returns the count bytes from offset on, valid until the next call. Callers
// ask only for ranges inside the file (offset + count <= size) of at most
// MaxSourceView bytes; a source deals with its own read failures. keepFrom
// is the lowest offset the caller may still come back to: a source that
// reads ahead keeps the bytes from there on when it can.
using ViewBytesOperation = const unsigned char* (*)(void* context, std::int64_t offset, std::size_t count,
                                                     std::int64_t keepFrom);

struct ByteSource {
  void* context = nullptr;
  ViewBytesOperation view = nullptr;
  std::int64_t size = 0;
  std::int64_t keepFrom = 0;  // set by a walk to where it stands
};

inline const unsigned char* ViewBytes(const ByteSource& source, std::int64_t offset, std::size_t count) {
  return source.view(source.context, offset, count, source.keepFrom);
}

// A source over bytes held in memory; bytes must outlive it.
ByteSource MemoryByteSource(const std::string_view& bytes);
