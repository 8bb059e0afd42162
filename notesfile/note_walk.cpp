#include "notesfile/note_walk.h"

#include <algorithm>
#include <cstring>

namespace {

bool Stop(NoteWalk& walk, WalkEnd end) {
  walk.end = end;
  return false;
}

bool FailRead(NoteWalk& walk, WalkPart part, Status failure, std::int64_t fileEnd) {
  walk.part = part;
  walk.failure = failure;
  walk.fileEnd = fileEnd;
  return Stop(walk, WalkEnd::ReadFailed);
}

// The finding for a note the file does not hold whole, the file ending at end.
bool EndDamaged(NoteWalk& walk, DamageKind kind, std::uint32_t number, const NoteLayout& layout, std::int64_t end) {
  DamageFinding& finding = walk.finding;
  finding = {};
  finding.kind = kind;
  finding.note = number;
  finding.offset = layout.offset;
  finding.end = end;
  finding.textLength = layout.textLength;
  if (kind == DamageKind::CutInText) finding.textPresent = end - layout.textStart;
  return Stop(walk, WalkEnd::Damaged);
}

// The first count bytes of the file: false, with the walk ended, when the file
// is refused or the read fails. A short read refuses a stream (too short for
// a notes file); for a file of known size it is a failure.
bool ReadStart(NoteWalk& walk, std::size_t count, WalkPart part, ByteSpan& span) {
  const std::int64_t size = walk.reader.size;
  if (size >= 0 && size < static_cast<std::int64_t>(count)) return Stop(walk, WalkEnd::NotNotesFile);
  const Result<ByteSpan> read = ReadBytes(walk.reader, 0, count);
  if (read.status.error != 0) return FailRead(walk, part, read.status, 0);
  span = read.value;
  if (span.count >= count) return true;
  if (size < 0) return Stop(walk, WalkEnd::NotNotesFile);
  return FailRead(walk, part, {ShortReadError, 0}, span.end);
}

// Whether a note whose text is not read fits the file, from its known size.
bool FitsWithoutText(NoteWalk& walk, std::uint32_t number, const NoteLayout& layout) {
  const NoteFit fit = FitNote(layout.offset, layout, walk.reader.size);
  if (fit == NoteFit::Whole) return true;
  const DamageKind kind = fit == NoteFit::ExtraBlocksPastEnd ? DamageKind::ExtraBlocksPastEnd : DamageKind::CutInText;
  return EndDamaged(walk, kind, number, layout, walk.reader.size);
}

}  // namespace

NoteWalk BeginNoteWalk(const ByteReader& reader, bool readsTexts) {
  NoteWalk walk = NoteWalkFrom(reader, NotesFileHeaderSize, readsTexts);
  ByteSpan span;
  if (!ReadStart(walk, SignatureSize, WalkPart::Signature, span)) return walk;
  if (!StartsWithSignature(span.bytes)) {
    Stop(walk, WalkEnd::NotNotesFile);
    return walk;
  }
  if (!ReadStart(walk, NotesFileHeaderSize, WalkPart::FileHeader, span)) return walk;
  std::copy_n(span.bytes, NotesFileHeaderSize, walk.fileHeader.bytes.begin());
  if (!IsConvertibleVersion(NotesFileVersion(walk.fileHeader))) Stop(walk, WalkEnd::UnknownVersion);
  return walk;
}

NoteWalk NoteWalkFrom(const ByteReader& reader, std::int64_t offset, bool readsTexts) {
  NoteWalk walk;
  walk.reader = reader;
  walk.position = offset;
  walk.readsTexts = readsTexts;
  return walk;
}

bool NoteFollowsPastHeld(NoteWalk& walk) {
  if (walk.end != WalkEnd::Walking) return false;
  if (HoldsByte(walk.reader, walk.position)) return true;
  return Stop(walk, WalkEnd::AtEnd);
}

bool NextWalkedNote(NoteWalk& walk, WalkedNote& note) {
  if (!NoteFollows(walk)) return false;
  const std::int64_t offset = walk.position;
  const std::uint32_t number = walk.notes + 1;
  walk.reader.keepFrom = offset;
  NoteLayout layout;
  layout.offset = offset;
  const Result<ByteSpan> header = ReadBytes(walk.reader, offset, NoteHeaderSize);
  if (header.status.error != 0) return FailRead(walk, WalkPart::Note, header.status, 0);
  if (header.value.count < NoteHeaderSize) {
    return EndDamaged(walk, DamageKind::CutInHeader, number, layout, header.value.end);
  }
  walk.heldTo = header.value.end;
  CopyNoteHeader(note.header, header.value.bytes);
  layout = DecodeNoteLayout(note.header, offset);
  note.text = {};
  std::int64_t blocksPastEnd = -1;  // where the file ends, when before the note's text
  if (layout.textLength == 0) {
    // An empty note is delivered even where its extra blocks run past the
    // end, as a conversion converts it; the last block's byte tells.
    if (layout.extraBlocks > 0 && !walk.readsTexts) {
      if (layout.textStart > walk.reader.size) blocksPastEnd = walk.reader.size;
    } else if (layout.extraBlocks > 0) {
      const Result<ByteSpan> last = ReadBytes(walk.reader, layout.textStart - 1, 1);
      if (last.status.error != 0) return FailRead(walk, WalkPart::Note, last.status, 0);
      if (last.value.count == 0) blocksPastEnd = last.value.end;
    }
  } else if (!walk.readsTexts) {
    if (!FitsWithoutText(walk, number, layout)) return false;
  } else if (layout.end - offset <= static_cast<std::int64_t>(header.value.count)) {
    // The text came with the header.
    note.text = {reinterpret_cast<const char*>(header.value.bytes + (layout.textStart - offset)), layout.textLength};
  } else {
    const Result<ByteSpan> text = ReadBytes(walk.reader, layout.textStart, layout.textLength);
    if (text.status.error != 0) return FailRead(walk, WalkPart::Note, text.status, 0);
    const ByteSpan& span = text.value;
    if (span.count < layout.textLength) {
      const DamageKind kind = span.end < layout.textStart ? DamageKind::ExtraBlocksPastEnd : DamageKind::CutInText;
      return EndDamaged(walk, kind, number, layout, span.end);
    }
    note.text = {reinterpret_cast<const char*>(span.bytes), layout.textLength};
    walk.heldTo = span.end;
  }
  note.number = number;
  note.layout = layout;
  walk.notes = number;
  walk.position = layout.end;
  if (blocksPastEnd >= 0) EndDamaged(walk, DamageKind::ExtraBlocksPastEnd, number, layout, blocksPastEnd);
  return true;
}

bool EndedAfterDeliveredNote(const NoteWalk& walk) {
  return walk.end == WalkEnd::Damaged && walk.finding.note == walk.notes && walk.notes > 0;
}

bool ChainReachesEnd(const ByteReader& reader) {
  NoteWalk walk = NoteWalkFrom(reader, NotesFileHeaderSize, false);
  WalkedNote note;
  while (NextWalkedNote(walk, note)) {
  }
  return walk.end == WalkEnd::AtEnd;
}
