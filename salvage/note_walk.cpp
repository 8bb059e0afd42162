/*
 * Steps through a notes file header by header, each note's end giving the offset of the next.
 * BeginNoteWalk sets up the state and NextWalkedNote moves it on until ended is set, either at the
 * exact end of the file or by EndDamaged with a finding. ChainReachesEnd runs the same steps for
 * the verdict alone.
 */
#include "salvage/note_walk.h"

namespace {

// Returns false so that a step that delivers nothing can return this call directly.
bool EndDamaged(NoteWalk& walk, const DamageFinding& finding) {
  walk.ended = true;
  walk.damaged = true;
  walk.finding = finding;
  return false;
}

// The finding for a note the file does not hold whole.
DamageFinding CutFinding(NoteFit fit, std::uint32_t number, const NoteLayout& layout, std::int64_t fileSize) {
  DamageFinding finding;
  finding.note = number;
  finding.offset = layout.offset;
  finding.end = fileSize;
  finding.textLength = layout.textLength;
  if (fit == NoteFit::CutInHeader) {
    finding.kind = DamageKind::CutInHeader;
  } else if (fit == NoteFit::ExtraBlocksPastEnd) {
    finding.kind = DamageKind::ExtraBlocksPastEnd;
  } else {
    finding.kind = DamageKind::CutInText;
    // With a text starting at 539 in a file of 543 bytes, 4 bytes are present.
    finding.textPresent = fileSize - layout.textStart;
  }
  return finding;
}

}  // namespace

NoteWalk BeginNoteWalk(const ByteSource& source, bool viewTexts) {
  NoteWalk walk;
  walk.source = source;
  walk.viewTexts = viewTexts;
  // A file of just the 21-byte header has no notes: without this, the first step would report a
  // cut header.
  walk.ended = source.size <= static_cast<std::int64_t>(NotesFileHeaderSize);
  return walk;
}

bool NextWalkedNote(NoteWalk& walk, WalkedNote& note) {
  if (walk.ended) return false;
  walk.source.keepFrom = walk.position;
  const std::int64_t size = walk.source.size;
  const std::uint32_t number = walk.notes + 1;
  NoteLayout layout;
  // Set before any header is decoded, because CutFinding takes the offset from layout even when
  // the header itself is cut.
  layout.offset = walk.position;
  if (!HeaderFits(walk.position, size)) return EndDamaged(walk, CutFinding(NoteFit::CutInHeader, number, layout, size));
  // Overwrites note.header even if the step then fails, so note is not to be used after a false
  // return.
  note.header = HeaderFromBytes(ViewBytes(walk.source, walk.position, NoteHeaderSize));
  layout = DecodeNoteLayout(note.header, walk.position);
  const NoteFit fit = FitNote(walk.position, layout, size);
  const bool emptyPastEnd = fit == NoteFit::ExtraBlocksPastEnd && layout.textLength == 0;
  if (fit != NoteFit::Whole && !emptyPastEnd) return EndDamaged(walk, CutFinding(fit, number, layout, size));

  note.number = number;
  note.layout = layout;
  // Callers reuse note, so the previous note's view must not linger when no text is viewed.
  note.text = {};
  if (walk.viewTexts && fit == NoteFit::Whole && layout.textLength > 0) {
    const unsigned char* text = ViewBytes(walk.source, layout.textStart, layout.textLength);
    note.text = {reinterpret_cast<const char*>(text), layout.textLength};
  }
  // Counted only on delivery: a note that cannot be delivered is reported as number notes + 1.
  walk.notes = number;
  walk.position = layout.end;
  if (emptyPastEnd) {
    // The false is ignored on purpose: this note is still delivered, and the next call returns
    // false.
    EndDamaged(walk, CutFinding(fit, number, layout, size));
  } else if (walk.position == size) {
    walk.ended = true;
  }
  return true;
}

bool ChainReachesEnd(const ByteSource& source) {
  NoteWalk walk = BeginNoteWalk(source, false);
  WalkedNote note;
  while (NextWalkedNote(walk, note)) {
  }
  return !walk.damaged;
}
