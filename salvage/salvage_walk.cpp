#include "salvage/salvage_walk.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "notesfile/notes_format.h"
#include "notesfile/note_walk.h"
#include "salvage/readable_text.h"
#include "salvage/resync.h"

namespace {

NoteHeader HeaderAt(const ByteReader& source, std::int64_t offset) {
  return HeaderFromBytes(BytesAt(source, offset, NoteHeaderSize));
}

// Books [offset, end) as the next span of the file.
void Account(SalvageTotals& totals, std::int64_t offset, std::int64_t end) {
  if (offset != totals.accountedBytes || end <= offset) totals.accountingHolds = false;
  totals.accountedBytes = std::max(totals.accountedBytes, end);
}

std::string_view TextView(const ByteReader& source, std::int64_t start, std::int64_t end) {
  if (end <= start) return {};
  const auto count = static_cast<std::size_t>(end - start);
  return {reinterpret_cast<const char*>(BytesAt(source, start, count)), count};
}

bool Deliver(Salvage& salvage, SalvageItem& item) {
  Account(salvage.totals, item.offset, item.end);
  if (item.kind == SalvageItemKind::SkippedBytes) {
    salvage.totals.skippedBytes += item.end - item.offset;
  } else {
    salvage.totals.noteBytes += item.end - item.offset;
    salvage.notes += 1;
    item.number = salvage.notes;
    item.finding.note = item.number;
    if (item.kind == SalvageItemKind::IntactNote) {
      salvage.totals.intactNotes += 1;
      if (salvage.chainTrusted) salvage.trustedNotesLeft -= 1;
    } else {
      salvage.totals.damagedNotes += 1;
    }
  }
  salvage.position = item.end;
  salvage.afterIntact = item.kind == SalvageItemKind::IntactNote;
  salvage.trustWalkDue = salvage.trustWalkDue || !salvage.afterIntact;
  return true;
}

// Skipped bytes [from, to). Fewer bytes than a header at the end of the file,
// where the chain leads (the first note's place, or the end of an intact
// note), are reported as the next note, cut short inside its header.
std::int64_t LandingStart(const ByteReader& source, std::int64_t from, std::int64_t to);

bool DeliverSkipped(Salvage& salvage, SalvageItem& item, std::int64_t from, std::int64_t to) {
  const bool cutHeader = salvage.afterIntact && from == salvage.position && to == salvage.source.size &&
                         !HeaderFits(from, salvage.source.size);
  item = SalvageItem{};
  item.kind = SalvageItemKind::SkippedBytes;
  item.offset = from;
  item.end = to;
  item.finding.kind = cutHeader ? DamageKind::CutInHeader : DamageKind::SkippedBytes;
  item.finding.note = cutHeader ? salvage.notes + 1 : 0;
  item.finding.offset = from;
  item.finding.end = to;
  return Deliver(salvage, item);
}

// Skipped bytes [from, to) before a note found at to, up to where a chain of
// notes that lands on it starts (LandingStart): those notes stand.
bool DeliverSkippedBefore(Salvage& salvage, SalvageItem& item, std::int64_t from, std::int64_t to) {
  if (to < salvage.source.size) {
    const std::int64_t start = LandingStart(salvage.source, from, to);
    if (start < to) {
      salvage.bridgeTo = to;
      to = start;
    }
  }
  return DeliverSkipped(salvage, item, from, to);
}

// An intact note; skipTo, when beyond its end, skips the bytes up to it next.
bool DeliverIntact(Salvage& salvage, SalvageItem& item, const NoteHeader& header, const NoteLayout& layout,
                   std::int64_t skipTo) {
  item = SalvageItem{};
  item.kind = SalvageItemKind::IntactNote;
  item.offset = layout.offset;
  item.end = layout.end;
  item.header = header;
  item.text = TextView(salvage.source, layout.textStart, layout.end);
  if (skipTo > layout.end) {
    salvage.skipPending = true;
    salvage.skipFrom = layout.end;
    salvage.skipTo = skipTo;
    // Its length holds, but the damage after it may have begun inside it:
    // a text that ends in noise is no longer the note's whole text.
    if (TextEndsInNoise(item.text)) {
      item.kind = SalvageItemKind::DamagedNote;
      item.finding.kind = DamageKind::NoisyTextEnd;
      item.finding.offset = layout.offset;
      item.finding.end = layout.end;
      item.finding.textLength = layout.textLength;
      item.finding.textPresent = layout.textLength;
    }
  }
  return Deliver(salvage, item);
}

// The note at the walk's position on a chain trusted to the end: whole, as
// the plain walk reads it, its bytes not looked at further. Its header is
// copied once, and its text viewed where the header's read holds it.
bool DeliverTrusted(Salvage& salvage, SalvageItem& item) {
  const std::int64_t offset = salvage.position;
  item.kind = SalvageItemKind::IntactNote;
  item.offset = offset;
  const ByteSpan read = SpanAt(salvage.source, offset, NoteHeaderSize);
  CopyNoteHeader(item.header, read.bytes);
  const NoteLayout layout = DecodeNoteLayout(item.header, offset);
  item.end = layout.end;
  if (layout.textLength > 0 && layout.end - offset <= static_cast<std::int64_t>(read.count)) {
    item.text = {reinterpret_cast<const char*>(read.bytes + (layout.textStart - offset)), layout.textLength};
  } else {
    item.text = TextView(salvage.source, layout.textStart, layout.end);
  }
  item.finding = DamageFinding{};
  return Deliver(salvage, item);
}

// What is wrong with a note that runs from its offset to next (the next note
// found, or the end of the file) while its header declares layout.
DamageFinding DamagedFinding(const NoteLayout& layout, std::int64_t next, std::int64_t size) {
  DamageFinding finding;
  finding.offset = layout.offset;
  finding.end = next;
  finding.textLength = layout.textLength;
  if (next == size && layout.textStart > size) {
    finding.kind = DamageKind::ExtraBlocksPastEnd;
  } else if (next == size && layout.end > size) {
    finding.kind = DamageKind::CutInText;
    finding.textPresent = size - layout.textStart;
  } else if (layout.textStart > next) {
    finding.kind = DamageKind::ExtraBlocksIntoNote;
  } else if (layout.end > size) {
    finding.kind = DamageKind::TextPastEnd;
    finding.beyondEnd = layout.end - size;
  } else if (layout.end > next) {
    finding.kind = DamageKind::TextIntoNote;
    finding.textPresent = next - layout.textStart;
  } else {
    finding.kind = DamageKind::TextShortOfNote;
    finding.textPresent = next - layout.textStart;
  }
  return finding;
}

// A note whose header is whole, kept from its offset up to next: its title
// and the bytes from its text's start on that lie before next.
bool DeliverDamaged(Salvage& salvage, SalvageItem& item, const NoteHeader& header, const NoteLayout& layout,
                    std::int64_t next) {
  item = SalvageItem{};
  item.kind = SalvageItemKind::DamagedNote;
  item.offset = layout.offset;
  item.end = next;
  item.header = header;
  item.text = TextView(salvage.source, std::min(layout.textStart, next), next);
  item.finding = DamagedFinding(layout, next, salvage.source.size);
  return Deliver(salvage, item);
}

// True when the note of declared, with another extra-block count, ends
// exactly at next with its declared text length, and its last text bytes
// before next read as a text (a text of none gives nothing to read); counted
// is then its layout with that count.
bool MiscountedBlocks(const ByteReader& source, const NoteLayout& declared, std::int64_t next, NoteLayout& counted) {
  const std::int64_t blocksBytes =
      next - declared.offset - static_cast<std::int64_t>(NoteHeaderSize) - declared.textLength;
  const auto blockSize = static_cast<std::int64_t>(ExtraBlockSize);
  if (declared.textLength == 0 || blocksBytes < 0 || blocksBytes % blockSize != 0) return false;
  const std::int64_t blocks = blocksBytes / blockSize;
  if (blocks > 255 || blocks == declared.extraBlocks) return false;
  counted = declared;
  counted.extraBlocks = static_cast<std::uint8_t>(blocks);
  counted.textStart = next - declared.textLength;
  counted.end = next;
  return TextLooksLikeText(source, counted);
}

// As MiscountedBlocks, for the note whose header is at offset.
bool MiscountedBlocksAt(const ByteReader& source, std::int64_t offset, std::int64_t next) {
  NoteLayout counted;
  return MiscountedBlocks(source, DecodeNoteLayout(HeaderAt(source, offset), offset), next, counted);
}

bool NotesFollow(Salvage& salvage, std::int64_t offset);

// Bytes compared at a time where a stretch may have been written twice.
constexpr std::size_t CopyCompareBytes = 4096;

// Where the header at copy is the header at offset written again, the
// offset where the bytes written again begin; -1 where it is not. It is
// when the bytes are the same, or the same from a byte before its fields on,
// and so are all the bytes from there up to the same byte of the copy (the
// stretch written twice: a copy that began inside a header leaves other
// bytes before it, and notes whose headers agree after their titles are
// common, but not whole stretches of bytes that agree).
std::int64_t HeaderCopyStart(const ByteReader& source, std::int64_t offset, std::int64_t copy) {
  const NoteHeader first = HeaderAt(source, offset);
  const NoteHeader second = HeaderAt(source, copy);
  std::size_t from = NoteHeaderSize;
  while (from > 0 && second.bytes[from - 1] == first.bytes[from - 1]) --from;
  if (from == 0) return copy;
  const std::int64_t count = copy - offset;
  const auto start = static_cast<std::int64_t>(from);
  if (from >= TextLengthOffset || copy + start + count > source.size) return -1;
  unsigned char before[CopyCompareBytes];
  for (std::int64_t done = 0; done < count;) {
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(count - done, CopyCompareBytes));
    std::memcpy(before, BytesAt(source, offset + start + done, part), part);
    if (std::memcmp(before, BytesAt(source, copy + start + done, part), part) != 0) return -1;
    done += static_cast<std::int64_t>(part);
  }
  return copy + start;
}

// A damaged note kept up to next (DeliverDamaged); where its extra-block
// count alone is wrong (MiscountedBlocks), its text is the one that count
// puts before next, and the finding says so.
bool DeliverDamagedNote(Salvage& salvage, SalvageItem& item, const NoteHeader& header, const NoteLayout& layout,
                        std::int64_t next) {
  // A copy of its header inside its own bytes (HeaderCopyStart) is no note
  // but bytes written twice (real notes never overlap): the note keeps the
  // bytes up to the note after that copy's, where notes follow there
  // (NotesFollow) or one with evidence starts. Where the bytes written
  // again begin at its end, its own bytes are all as written: it is intact,
  // and the copy is skipped.
  const ByteReader& source = salvage.source;
  const std::int64_t copyStart =
      next < layout.end && HeaderFits(next, source.size) ? HeaderCopyStart(source, layout.offset, next) : -1;
  if (copyStart >= 0) {
    const std::int64_t afterCopy = next + (layout.end - layout.offset);
    if (afterCopy == source.size ||
        (HeaderFits(afterCopy, source.size) && (NotesFollow(salvage, afterCopy) || IsCredibleStart(source, afterCopy)))) {
      if (copyStart == layout.end) return DeliverIntact(salvage, item, header, layout, afterCopy);
      next = afterCopy;
    }
  }
  NoteLayout counted;
  if (!MiscountedBlocks(salvage.source, layout, next, counted)) {
    return DeliverDamaged(salvage, item, header, layout, next);
  }
  DeliverDamaged(salvage, item, header, counted, next);
  item.finding.kind = DamageKind::BlocksMiscounted;
  item.finding.blocksDeclared = layout.extraBlocks;
  item.finding.blocksFound = counted.extraBlocks;
  return true;
}

// How far from a header a length a little off lands.
constexpr std::int64_t NearMissBytes = 8;

// True when a note with evidence (resync.h) starts within NearMissBytes of
// offset (but after from), its note swallowing no credible chain
// (SwallowedStart): the length that led to offset missed that note's header
// by a little, so the bytes at offset are no header.
bool NearANote(const ByteReader& source, std::int64_t from, std::int64_t offset) {
  const std::int64_t last = std::min(offset + NearMissBytes, source.size - static_cast<std::int64_t>(NoteHeaderSize));
  for (std::int64_t near = std::max(from + 1, offset - NearMissBytes); near <= last; ++near) {
    if (near != offset && IsCredibleStart(source, near) && SwallowedStart(source, near) < 0) return true;
  }
  return false;
}

// The tests NotesFollow makes of the header at offset (which fits the file),
// taken from seen when they were made there before: where notes follow one
// another, each header is looked at once, not once for each note before it.
HeaderSeen SeeHeader(const ByteReader& source, std::array<HeaderSeen, 2>& seen, std::int64_t offset) {
  for (const HeaderSeen& entry : seen) {
    if (entry.offset == offset) return entry;
  }
  // The walk moves forward: the entry further back goes.
  HeaderSeen& entry = seen[seen[0].offset < seen[1].offset ? 0 : 1];
  const NoteHeader header = HeaderAt(source, offset);
  const NoteLayout layout = DecodeNoteLayout(header, offset);
  entry.offset = offset;
  entry.empty = EmptyNoteHeader(header);
  entry.fitting = LooksLikeNoteHeader(header) && !ZeroedAfterTitle(header) && layout.end <= source.size &&
                  TextLooksLikeText(source, layout);
  entry.cleanTitle = header.bytes[0] != 0 && TitleWithoutControls(header);
  entry.texted = layout.textLength > 0;
  entry.end = layout.end;
  return entry;
}

// The offset after the empty notes (EmptyNoteHeader) from offset on; seen
// is what the header there shows when one fits.
std::int64_t PastEmptyNotes(Salvage& salvage, std::int64_t offset, HeaderSeen& header) {
  for (int note = 0; HeaderFits(offset, salvage.source.size); ++note) {
    header = SeeHeader(salvage.source, salvage.seen, offset);
    if (note == EmptyNotesInARow || !header.empty) break;
    offset += static_cast<std::int64_t>(NoteHeaderSize);
  }
  return offset;
}

// True when two notes follow at offset, each looking like one and fitting
// the file with a text that reads as one, one of them with a text; or one
// with a title without control bytes that ends where the file ends, or too
// near the end for a header where its note swallows no chain with evidence
// (SwallowedStart). Empty notes on the way count when such notes
// follow them.
bool NotesFollow(Salvage& salvage, std::int64_t offset) {
  const std::int64_t size = salvage.source.size;
  HeaderSeen header;
  offset = PastEmptyNotes(salvage, offset, header);
  if (!HeaderFits(offset, size) || !header.fitting) return false;
  // It looks like a note and fits; with a title, like one with a title.
  if (header.end == size) return header.cleanTitle;
  // Too near the end for a header after it (a cut), where its note swallows
  // no chain with evidence: a length read from the wrong bytes can claim
  // most of a file and land near its end by chance.
  if (!HeaderFits(header.end, size)) return header.cleanTitle && SwallowedStart(salvage.source, offset) < 0;
  HeaderSeen after;
  const std::int64_t at = PastEmptyNotes(salvage, header.end, after);
  // Two notes without text are what headers read a few bytes off, with
  // zeros after their titles, make of a header and a text.
  return HeaderFits(at, size) && after.fitting && (header.texted || after.texted);
}

unsigned char FirstByteAt(const ByteReader& source, std::int64_t offset) { return *BytesAt(source, offset, 1); }

// True when the empty note at at leads on: the next note found follows it,
// or a header with a title, or the file ends inside the header after it,
// that header's first byte (a title's) there. A zeroed run after a few bytes
// is followed by more zeros.
bool EmptyNoteLeadsOn(const ByteReader& source, std::int64_t at, std::int64_t next) {
  const std::int64_t end = at + static_cast<std::int64_t>(NoteHeaderSize);
  if (end == next) return true;
  if (!HeaderFits(end, source.size)) return next == source.size && source.size > end && FirstByteAt(source, end) != 0;
  return end < next && LooksLikeTitledHeader(HeaderAt(source, end));
}

// True when a header whose note runs past next is taken as a note whose
// length alone is wrong: it looks like the start of a note (a title without
// control characters, more than zeros after it), and its extra blocks end by
// next, or the file ends before they do (a cut). A wrong length that led
// into a text, or a byte past a header, meets bytes that rarely pass both;
// and a note whose extra blocks run into the next one would keep no text.
bool OnlyLengthInDoubt(const NoteHeader& header, const NoteLayout& layout, std::int64_t next, std::int64_t size) {
  return LooksLikeStartHeader(header) && (layout.textStart <= next || next == size);
}

// True when another header that looks like the start of a note, and whose
// note ends by next, starts inside the header at at or up to NearMissBytes
// before it (but after previous). Real notes never overlap, so the header at
// at is then in doubt as a whole: it may be a text, or a header read a byte
// off, that the wrong length of the note at previous led to.
bool OverlappingStart(const ByteReader& source, std::int64_t previous, std::int64_t at, std::int64_t next) {
  const auto headerSize = static_cast<std::int64_t>(NoteHeaderSize);
  const std::int64_t last = std::min(at + headerSize - 1, source.size - headerSize);
  for (std::int64_t other = std::max(previous + 1, at - NearMissBytes); other <= last; ++other) {
    if (other == at) continue;
    const NoteHeader header = HeaderAt(source, other);
    if (LooksLikeStartHeader(header) && DecodeNoteLayout(header, other).end <= std::min(next, source.size)) return true;
  }
  return false;
}

// Decides a segment whose chain, from the note at previous, comes to the
// note of header and layout, which runs past next. Either its length is
// wrong or the one that led to it: with a note with evidence a few bytes away
// (NearANote), the note at previous is damaged up to next; when only its own
// length is in doubt and no other start overlaps its header, it is damaged up
// to next; otherwise nothing shows that a note started there, so the note at
// previous is intact and the bytes from there to next are skipped.
void PlanOverrun(Salvage& salvage, std::int64_t previous, const NoteHeader& header, const NoteLayout& layout,
                 std::int64_t next) {
  const ByteReader& source = salvage.source;
  const std::int64_t at = layout.offset;
  if (NearANote(source, previous, at)) {
    salvage.planAt = previous;
    salvage.planEnd = SegmentEnd::Damaged;
  } else if (NoteLayout counted; MiscountedBlocks(source, layout, next, counted)) {
    // It ends at the next note with another extra-block count: only that count is wrong.
    salvage.planAt = at;
    salvage.planEnd = SegmentEnd::Damaged;
  } else if (OnlyLengthInDoubt(header, layout, next, source.size) && !OverlappingStart(source, previous, at, next)) {
    salvage.planAt = at;
    salvage.planEnd = SegmentEnd::Damaged;
  } else {
    salvage.planAt = previous;
    salvage.planEnd = SegmentEnd::IntactThenSkip;
  }
}

// True when the next note found starts at offset, or a header with a title
// without control bytes whose note ends by next.
bool TitledNoteAt(const ByteReader& source, std::int64_t offset, std::int64_t next) {
  if (offset == next) return true;
  if (offset > next || !HeaderFits(offset, source.size)) return false;
  const NoteHeader header = HeaderAt(source, offset);
  return LooksLikeTitledHeader(header) && TitleWithoutControls(header) && DecodeNoteLayout(header, offset).end <= next;
}

// True when the note of header and layout, met where a chain is followed
// towards next (the next note found), counts as a note of it: it looks like
// a note with a title; a title with control bytes (noise, or a text read as a
// header) only where a titled note or next follows it; a header whose fields
// lie amid zeros, as zeros make an empty note, only where it leads on
// (EmptyNoteLeadsOn), and with zeros after its title only as an empty note.
bool CountsInChain(const ByteReader& source, const NoteHeader& header, const NoteLayout& layout, std::int64_t next) {
  if (!LooksLikeTitledHeader(header)) return false;
  if (!TitleWithoutControls(header) && !TitledNoteAt(source, layout.end, next)) return false;
  if (ZeroedAfterTitle(header) && !EmptyNoteHeader(header)) return false;
  return !FieldsAmidZeros(header) || EmptyNoteLeadsOn(source, layout.offset, next);
}

// Decides the bytes from the end of the note at from (which ends at first)
// up to next, the next note found; see salvage_walk.h.
void PlanSegment(Salvage& salvage, std::int64_t from, std::int64_t first, std::int64_t next) {
  const ByteReader& source = salvage.source;
  std::int64_t previous = from;
  std::int64_t at = first;
  salvage.planned = true;
  salvage.planNext = next;
  while (at < next) {
    if (!HeaderFits(at, source.size)) break;
    if (at + static_cast<std::int64_t>(NoteHeaderSize) > next) {
      // No header can reach into the next note: the length that led here is wrong.
      salvage.planAt = previous;
      salvage.planEnd = SegmentEnd::Damaged;
      return;
    }
    const NoteHeader header = HeaderAt(source, at);
    const NoteLayout layout = DecodeNoteLayout(header, at);
    if (!CountsInChain(source, header, layout, next)) break;
    if (layout.end > next) {
      PlanOverrun(salvage, previous, header, layout, next);
      return;
    }
    previous = at;
    at = layout.end;
  }
  salvage.planAt = previous;
  // Short of the next note, the note before unreadable bytes may have
  // miscounted extra blocks: it is then damaged, keeping its text.
  const bool miscounted = at != next && MiscountedBlocksAt(source, previous, next);
  salvage.planEnd = miscounted ? SegmentEnd::Damaged : SegmentEnd::IntactThenSkip;
}

// True when a note of the chain starts at offset (CountsInChain, with no
// next note found; the file may end inside its text, a cut), or the file
// ends there or inside the header there. A header whose extra blocks run
// past the end vouches for nothing: a view into the last note's header
// reads its counts from that note's text.
bool ChainGoesOnAt(const ByteReader& source, std::int64_t offset) {
  if (!HeaderFits(offset, source.size)) return true;
  const NoteHeader header = HeaderAt(source, offset);
  const NoteLayout layout = DecodeNoteLayout(header, offset);
  return layout.textStart <= source.size && CountsInChain(source, header, layout, source.size);
}

// The first start from next on (a note found, or the end of the file) that
// lies after the title of no header on the chain after the note of layout
// (the notes before that header counting in it, CountsInChain, or without a
// title where their texts read as texts) that looks like the start of a note
// (LooksLikeStartHeader) and whose note ends by the end of that start's.
// Real notes never overlap, so such a start is a view of that header's bytes
// whose length by chance lands on a note further on. (A start inside a title
// is another matter: a text read as a header takes the real title after it
// for part of its own.) Past such a view the search goes on from that
// header's end, once: every search rescans the bytes the start it finds
// claims. Found starts and the chain both move forward only.
std::int64_t PastViewsInChainHeaders(const ByteReader& source, const NoteLayout& layout, std::int64_t next) {
  const auto headerSize = static_cast<std::int64_t>(NoteHeaderSize);
  std::int64_t at = layout.end;
  while (next < source.size && HeaderFits(at, source.size)) {
    if (next < at) return next;
    const NoteHeader header = HeaderAt(source, at);
    const NoteLayout chain = DecodeNoteLayout(header, at);
    if (next < at + headerSize) {
      const auto titleEnd = at + static_cast<std::int64_t>(NoteTitle(header).size());
      const NoteLayout found = DecodeNoteLayout(HeaderAt(source, next), next);
      // An empty note found inside the title of an empty note of the chain
      // is a view of that title too: both end a header's size on.
      const bool emptyInEmpty = EmptyNoteHeader(header) && EmptyNoteHeader(HeaderAt(source, next));
      if (chain.end > found.end || !(emptyInEmpty || (next > titleEnd && LooksLikeStartHeader(header)))) return next;
      next = FindNextNote(source, at + headerSize);
      continue;
    }
    const bool untitledNote = header.bytes[0] == 0 && LooksLikeNoteHeader(header) && chain.textLength > 0 &&
                              TextLooksLikeText(source, chain);
    if (!(untitledNote || CountsInChain(source, header, chain, next)) || chain.end > next) return next;
    at = chain.end;
  }
  return next;
}

// The note found after the note of header and layout, which no note
// follows. A start found whose evidence is short (its note alone runs to the
// end of the file) gives way when it lies inside a note of the chain after
// this one that has a title and fits, or inside this one when the file
// ends inside the header after it: that chain comes first, being tied to the
// notes before it. It stands when that note ends at most NearMissBytes into
// it (the note's length is a little off, as real notes never overlap), or
// when what follows that note is no note of the chain (ChainGoesOnAt): then
// nothing vouches for that note's length.
std::int64_t NextNoteAfter(const ByteReader& source, const NoteHeader& header, const NoteLayout& layout) {
  // Where this note's header looks like the start of a note, starts inside
  // it would be views of its bytes (empty notes, of its zeroed bytes), as
  // real notes never overlap: the search begins after it.
  const auto headerSize = static_cast<std::int64_t>(NoteHeaderSize);
  const bool headerStands = LooksLikeStartHeader(header);
  std::int64_t next = FindNextNote(source, layout.offset + (headerStands ? headerSize : 1));
  next = PastViewsInChainHeaders(source, layout, next);
  NoteLayout chain = layout;
  while (next < source.size && CredibleChainNotes(source, next) == 1) {
    while (chain.end <= next && chain.end < source.size) {
      const std::int64_t at = chain.end;
      if (!HeaderFits(at, source.size)) return next;
      const NoteHeader chainHeader = HeaderAt(source, at);
      chain = DecodeNoteLayout(chainHeader, at);
      if (!CountsInChain(source, chainHeader, chain, next) || chain.end > source.size) return next;
    }
    // Inside this note itself, or a few bytes before its end, the start
    // stands, as its length is in doubt, unless the file ends inside the
    // header after it: a cut explains it.
    const bool cutAfterThis = chain.offset == layout.offset && !HeaderFits(layout.end, source.size);
    if (chain.end <= next + NearMissBytes && !cutAfterThis) return next;
    if (chain.offset == layout.offset && !cutAfterThis) return next;
    // Nor does a chain whose note swallows the start, but is followed by a
    // header that is no note of it, vouch for that note's length.
    if (chain.offset != layout.offset && !ChainGoesOnAt(source, chain.end)) return next;
    next = FindNextNote(source, next + 1);
  }
  return next;
}

// True when the header at offset (which fits the file) is of a note with a
// title without control bytes that fits, its text reading as one, and not an
// empty note as zeros make one: where a chain landing there stands.
bool TitledLanding(Salvage& salvage, std::int64_t offset) {
  const HeaderSeen landing = SeeHeader(salvage.source, salvage.seen, offset);
  return landing.fitting && !landing.empty && landing.cleanTitle;
}

// True when the note at offset (which fits the file) stands as the walk
// takes a note with a title when it comes to it: it ends where the file
// ends, or notes follow it (NotesFollow); or else its bytes hold no chain
// with evidence (SwallowedStart: real notes never overlap).
bool LandingStands(Salvage& salvage, std::int64_t offset) {
  const std::int64_t end = FirstNoteEnd(salvage.source, offset);
  return end == salvage.source.size || (HeaderFits(end, salvage.source.size) && NotesFollow(salvage, end)) ||
         SwallowedStart(salvage.source, offset) < 0;
}

// Notes a chain is followed over at most to find where it lands.
constexpr int BridgeNotes = 64;

// True when the note from offset to end is far longer than the notes the
// walk has delivered (OutsizedNote) and holds a chain of notes that comes to
// its end (SwallowsChainToItsEnd): a length a damage changed.
bool OutsizedAndSwallowing(const Salvage& salvage, std::int64_t offset, std::int64_t end) {
  return OutsizedNote(end - offset, offset - static_cast<std::int64_t>(NotesFileHeaderSize), salvage.notes) &&
         SwallowsChainToItsEnd(salvage.source, offset);
}

// Where the chain from the note at offset (which fits the file) lands on a
// note that stands on its own evidence: a header with a title without
// control bytes that fits, its text reading as one, not an empty note as
// zeros make one, and notes follow it (NotesFollow); within BridgeNotes
// notes that each fit the file and look like notes (LooksLikeNoteHeader) or
// are empty untitled notes; 0 when it lands on none. Untitled and empty
// notes give no evidence of their own, but a chain through them that lands
// exactly on a note with evidence does: a length read from damaged bytes
// lands on a given offset about once in the tens of thousands.
std::int64_t ChainBridge(Salvage& salvage, std::int64_t offset) {
  const ByteReader& source = salvage.source;
  std::int64_t at = offset;
  for (int note = 0; note < BridgeNotes; ++note) {
    const NoteHeader header = HeaderAt(source, at);
    const NoteLayout layout = DecodeNoteLayout(header, at);
    if (FitNote(at, layout, source.size) != NoteFit::Whole) return 0;
    // An empty untitled note (what LooksLikeNoteHeader leaves out) is what
    // zeros make of a header too: it passes, and only a landing vouches for it.
    const bool emptyUntitled = header.bytes[0] == 0 && layout.textLength == 0 && layout.extraBlocks == 0;
    if (note > 0 && !LooksLikeNoteHeader(header) && !emptyUntitled) return 0;
    // Nor over a note far longer than the notes before it that swallows notes.
    if (OutsizedAndSwallowing(salvage, at, layout.end)) return 0;
    at = layout.end;
    if (!HeaderFits(at, source.size)) return 0;
    if (TitledLanding(salvage, at) && NotesFollow(salvage, at) && LandingStands(salvage, at)) return at;
  }
  return 0;
}

// The check of the chain from the first note taken to its end: the walk
// then goes on as when it was decided at the start. The notes delivered
// before are the chain's first ones.
void SettleChain(Salvage& salvage) {
  ArchiveChainCheck& check = salvage.chainCheck;
  // The walk comes back for the notes after its position: the check reads
  // through the walk's own reader, keeping what it reads last.
  ByteReader own = salvage.source;
  own.keepFrom = check.walk.position;
  check.walk.reader = own;
  FinishArchiveChainCheck(check, salvage.source);
  salvage.chainPending = false;
  const ArchiveChain& chain = check.result;
  salvage.chainTrusted = chain.brokeAt == salvage.source.size;
  salvage.trustedNotesLeft = salvage.chainTrusted ? chain.notes - salvage.notes : 0;
  if (salvage.plainReading) salvage.plainTo = chain.brokeAt;
  if (chain.clearedTo > 0) {
    salvage.clearedAt = chain.brokeAt;
    salvage.clearedTo = chain.clearedTo;
  }
}

// Notes delivered ahead of the check at least, and the fewest bytes per
// note they may hold on average for the walk to go on so: on shorter notes
// the test of the evidence costs more than a second read of the chain.
// Measured with bench/salvage_run's files, every note ahead against the chain
// checked first: 1,000,000 notes of 290 bytes took 94 ns a note more ahead
// (187 ms against 93), 93,996 of 2,856 bytes 135 ns a note less (52 ms
// against 65); a line through both crosses zero at 1,344 bytes.
constexpr std::uint32_t NotesAheadOfCheck = 64;
constexpr std::int64_t NoteBytesAheadOfCheck = 1344;

// Delivers the note at the walk's position while the chain is checked
// ahead (salvage.chainPending): where the check has passed it without
// doubt of its header, and it stands on the notes that follow it, it is an
// intact note both when the chain turns out trusted and when not. Otherwise
// the check is taken to its end (SettleChain) and false returned.
bool DeliverAheadOfCheck(Salvage& salvage, SalvageItem& item) {
  const ByteReader& source = salvage.source;
  const std::int64_t offset = salvage.position;
  ArchiveChainCheck& check = salvage.chainCheck;
  const bool shortNotes = salvage.notes >= NotesAheadOfCheck &&
                          offset - static_cast<std::int64_t>(NotesFileHeaderSize) <
                              NoteBytesAheadOfCheck * static_cast<std::int64_t>(salvage.notes);
  if (!shortNotes) {
    check.walk.reader = ReaderAhead(salvage.source);
    while (!check.done && check.walk.position <= offset) StepArchiveChainCheck(check, source);
  }
  // A header in doubt there (its title perhaps erased) is decided by notes further on.
  if (shortNotes || check.done || check.clearedAt == offset || !HeaderFits(offset, source.size)) {
    SettleChain(salvage);
    return false;
  }
  // The note as DeliverIntact would deliver it, read as DeliverTrusted reads it.
  const std::int64_t end = FirstNoteEnd(source, offset);
  if (end <= source.size && (end == source.size || (HeaderFits(end, source.size) && NotesFollow(salvage, end)))) {
    return DeliverTrusted(salvage, item);
  }
  SettleChain(salvage);
  return false;
}

// True when offset is a note's on the plain walk's chain from the first
// note, before where it stops being an archive's chain. The chain is
// followed as far as offset from where it was last asked: the walk moves
// forward, so each of its headers is read once.
bool OnPlainChain(Salvage& salvage, std::int64_t offset) {
  while (salvage.plainAt < offset && salvage.plainAt < salvage.plainTo) {
    salvage.plainAt = DecodeNoteLayout(HeaderAt(salvage.source, salvage.plainAt), salvage.plainAt).end;
  }
  return salvage.plainAt == offset && offset < salvage.plainTo;
}

// The end of the intact notes a planned segment (PlanSegment) gives.
std::int64_t PlannedIntactTo(const Salvage& salvage) {
  if (salvage.planEnd == SegmentEnd::Damaged) return salvage.planAt;
  const NoteHeader header = HeaderAt(salvage.source, salvage.planAt);
  return LooksLikeNoteHeader(header) ? DecodeNoteLayout(header, salvage.planAt).end : salvage.planAt;
}

// True when the text of layout starts with a zero inside the file: every
// consumer shows it empty (zeros read as a header's fields and a text often
// make one), no text to go on.
bool ShownTextEmpty(const ByteReader& source, const NoteLayout& layout) {
  return layout.textLength > 0 && layout.textStart < source.size && FirstByteAt(source, layout.textStart) == 0;
}

// True when the note of header and layout gives evidence of its own for the
// plain walk's reading: it has a title or a text that shows (an untitled note of extra
// blocks alone is what a header read from zeros and then other bytes often
// makes), it looks like a note (LooksLikeNoteHeader), its title
// has no control bytes, its text reads as one, and its fields do not lie amid
// zeros (FieldsAmidZeros: an empty note as zeros make one, or a text's first
// line read as a title), nor does its note swallow a chain with evidence
// (SwallowedStart: real notes never overlap).
bool PlainNoteStands(const ByteReader& source, const NoteHeader& header, const NoteLayout& layout) {
  if (header.bytes[0] == 0 && (layout.textLength == 0 || ShownTextEmpty(source, layout))) return false;
  return LooksLikeNoteHeader(header) && TitleWithoutControls(header) && !FieldsAmidZeros(header) &&
         TextLooksLikeText(source, layout) && SwallowedStart(source, layout.offset) < 0;
}

// True when the untitled header is as a writer leaves one: all zeros, or
// its bytes after the title's zero filled (a pattern, an earlier title's
// end). Zeros that stop inside it are where a zeroed run ends.
bool UntitledAsWritten(const NoteHeader& header) {
  return header.bytes[1] != 0 ||
         std::all_of(header.bytes.begin(), header.bytes.end(), [](unsigned char byte) { return byte == 0; });
}

// True when the file ends inside the note at offset, as a cut leaves it: in
// its header, that header's first byte there (a title's: zeros to the end
// are no cut), or in the extra blocks or text of a header that looks like
// the start of a note (LooksLikeStartHeader).
bool CutAt(const ByteReader& source, std::int64_t offset) {
  if (offset >= source.size) return false;
  if (!HeaderFits(offset, source.size)) return FirstByteAt(source, offset) != 0;
  const NoteHeader header = HeaderAt(source, offset);
  return LooksLikeStartHeader(header) && DecodeNoteLayout(header, offset).end > source.size;
}

// The plain walk's reading, where the walk is on its chain from the first
// note and would give up the note at offset: the end of the chain's notes
// from offset on that stand as the plain walk reads them. A note of that
// chain is given up only where a reading with evidence covers its bytes (its
// note runs past next, the next note found, or a planned damaged note
// starts there), or where it shows no evidence of its own (PlainNoteStands):
// empty notes (untitled, or EmptyNoteHeader), what zeros make of a header,
// and untitled notes of extra blocks alone,
// stand only where their chain lands on a note that stands, on the start
// of a note (LooksLikeStartHeader) before next, or on the end of the chain
// where the file ends inside the note there (CutAt). last is the offset of the last note that stands.
std::int64_t PlainFloor(const Salvage& salvage, std::int64_t offset, std::int64_t next, std::int64_t limit,
                        std::int64_t& last) {
  const ByteReader& source = salvage.source;
  std::int64_t at = offset;
  std::int64_t standTo = offset;
  last = -1;
  while (at < limit && HeaderFits(at, source.size)) {
    if (salvage.planned && salvage.planEnd == SegmentEnd::Damaged && at == salvage.planAt) break;
    const NoteHeader header = HeaderAt(source, at);
    const NoteLayout layout = DecodeNoteLayout(header, at);
    // Notes without a title or a text give no evidence of their own.
    const bool untitledNoText = header.bytes[0] == 0 && layout.textLength == 0 &&
                                (layout.extraBlocks == 0 ? UntitledAsWritten(header) : LooksLikeNoteHeader(header));
    const bool empty = untitledNoText || EmptyNoteHeader(header);
    if (layout.end > next || layout.end > source.size || (!empty && !PlainNoteStands(source, header, layout))) {
      // Empty notes that land exactly on the start of a note stand, whatever
      // becomes of that note: a run of zeros ends on a header's first byte,
      // a multiple of 257 bytes from where the chain entered it, rarely.
      if (at > standTo && LooksLikeStartHeader(header)) standTo = at;
      break;
    }
    if (!empty) {
      standTo = layout.end;
      last = at;
    }
    at = layout.end;
  }
  if (at > standTo && at == salvage.plainTo && CutAt(source, at)) standTo = at;
  return standTo;
}

// Notes a chain inside skipped bytes is followed over at most to find
// whether it lands on the note after them (set as BridgeNotes is).
constexpr int LandingNotes = 64;

// The first offset after from and before to where a chain of notes starts
// that lands exactly on to, within LandingNotes notes: its first header
// looks like the start of a note (LooksLikeStartHeader) whose note stands
// (PlainNoteStands), or is zeros where a run of zeros starts (not on a
// sector's edge), or an untitled note whose writer filled the bytes nothing
// interprets (FillsUninterpretedBytes), empty or one that stands, with a
// note with a length on the chain; the notes on the way are such notes, or empty ones
// (EmptyNoteHeader), or stand. A length read from skipped bytes lands on a
// given offset about once in the tens of thousands, and a run of zeros ends
// on a header's first byte a multiple of 257 bytes from where a chain
// entered it rarely: a chain that lands there is the notes that the damage
// before them cut off from the chain. to when there is none.
std::int64_t LandingStart(const ByteReader& source, std::int64_t from, std::int64_t to) {
  const auto headerSize = static_cast<std::int64_t>(NoteHeaderSize);
  for (std::int64_t start = from + 1; start + headerSize <= to; ++start) {
    const unsigned char* bytes = BytesAt(source, start, NoteHeaderSize);
    // A quick test first: a title ended in time, or an empty untitled header.
    if (bytes[0] != 0 ? std::memchr(bytes, 0, TitleZeroWithin) == nullptr
                      : bytes[1] == 0 && (bytes[TextLengthOffset] != 0 || bytes[ExtraBlockCountOffset] != 0)) {
      continue;
    }
    // An empty untitled note starts a chain only where it is zeros and its
    // run of zeros starts there, not on a sector's edge (where a cleared
    // sector's zeros start), or where its writer filled the bytes nothing
    // interprets (FillsUninterpretedBytes); one with other bytes and zeros in
    // it may be a header read from noise whose fields lie in zeros after it.
    // A filled one needs a note with a length on the chain: a header whose
    // first bytes noise overwrote, a zero among them where it starts, is such
    // an empty note, and empty notes after it land where it would.
    const bool filledUntitled = bytes[0] == 0 && bytes[1] != 0;
    if (bytes[0] == 0 && (filledUntitled ? !FillsUninterpretedBytes(HeaderFromBytes(bytes))
                                         : start % SectorBytes == 0 || *BytesAt(source, start - 1, 1) == 0)) {
      continue;
    }
    std::int64_t at = start;
    bool lengths = false;
    for (int note = 0; note < LandingNotes && at + headerSize <= to; ++note) {
      const NoteHeader header = HeaderAt(source, at);
      const NoteLayout layout = DecodeNoteLayout(header, at);
      if (layout.end > to) break;
      const bool emptyUntitled = header.bytes[0] == 0 && layout.textLength == 0 && layout.extraBlocks == 0;
      const bool stands = PlainNoteStands(source, header, layout);
      // An untitled note with a text whose writer filled its header starts one too, where its note stands.
      const bool fits = note == 0 ? (emptyUntitled ? UntitledAsWritten(header)
                                                   : (LooksLikeStartHeader(header) || filledUntitled) && stands)
                                  : (emptyUntitled ? UntitledAsWritten(header) : EmptyNoteHeader(header) || stands);
      if (!fits) break;
      lengths = lengths || !emptyUntitled;
      at = layout.end;
      if (at == to && (lengths || !filledUntitled)) return start;
    }
  }
  return to;
}

}  // namespace

Salvage BeginSalvage(const ByteReader& source) {
  Salvage salvage;
  salvage.source = source;
  salvage.ended = source.size < static_cast<std::int64_t>(NotesFileHeaderSize);
  if (source.size > 0) Account(salvage.totals, 0, std::min<std::int64_t>(source.size, NotesFileHeaderSize));
  if (!salvage.ended) {
    BeginArchiveChainCheck(salvage.chainCheck, source, salvage.position);
    salvage.chainPending = true;
    // Where the plain conversion refuses the file (its header damaged), no
    // plain reading is there to keep; else it runs to where the chain from
    // the first note breaks, known once the chain's check settles.
    const NoteWalk plain = BeginNoteWalk(source, false);
    salvage.plainReading = plain.end == WalkEnd::Walking || plain.end == WalkEnd::AtEnd;
    salvage.plainTo = salvage.position;
  }
  return salvage;
}

bool BookTrustedChain(Salvage& salvage) {
  if (salvage.chainPending) SettleChain(salvage);
  if (!salvage.chainTrusted || salvage.skipPending || salvage.planned || salvage.ended) return false;
  const std::int64_t size = salvage.source.size;
  if (salvage.position < size) {
    Account(salvage.totals, salvage.position, size);
    salvage.totals.noteBytes += size - salvage.position;
    salvage.totals.intactNotes += salvage.trustedNotesLeft;
    salvage.notes += salvage.trustedNotesLeft;
    salvage.trustedNotesLeft = 0;
    salvage.position = size;
  }
  salvage.ended = true;
  return true;
}

bool NextSalvageItem(Salvage& salvage, SalvageItem& item) {
  const ByteReader& source = salvage.source;
  if (salvage.skipPending) {
    salvage.skipPending = false;
    return DeliverSkippedBefore(salvage, item, salvage.skipFrom, salvage.skipTo);
  }
  if (salvage.ended || salvage.position >= source.size) {
    if (!salvage.ended && salvage.totals.accountedBytes != source.size) salvage.totals.accountingHolds = false;
    salvage.ended = true;
    return false;
  }
  const std::int64_t offset = salvage.position;
  // Nothing before the item delivered now is viewed again.
  salvage.source.keepFrom = offset;
  if (salvage.chainPending && DeliverAheadOfCheck(salvage, item)) return true;
  if (salvage.chainTrusted && !salvage.planned) return DeliverTrusted(salvage, item);
  // Fewer bytes than a header at the end: a note cut short there, or the
  // rest of a text whose length was damaged; either way no note.
  if (!HeaderFits(offset, source.size)) {
    salvage.planned = false;
    return DeliverSkipped(salvage, item, offset, source.size);
  }
  const NoteHeader header = HeaderAt(source, offset);
  const NoteLayout layout = DecodeNoteLayout(header, offset);
  const NoteFit fit = FitNote(offset, layout, source.size);

  if (salvage.planned) {
    if (offset < salvage.planAt) return DeliverIntact(salvage, item, header, layout, 0);
    salvage.planned = false;
    if (salvage.planEnd == SegmentEnd::Damaged) return DeliverDamagedNote(salvage, item, header, layout, salvage.planNext);
    // The note the damage follows, where it does not even look like one (a
    // run of zeros or of one byte), goes with the bytes skipped after it.
    if (!LooksLikeNoteHeader(header)) return DeliverSkippedBefore(salvage, item, offset, salvage.planNext);
    return DeliverIntact(salvage, item, header, layout, salvage.planNext);
  }
  // Titles erased by cleared sectors leave notes whose chain holds, but not the archive's notes.
  if (offset == salvage.clearedAt) return DeliverSkipped(salvage, item, offset, salvage.clearedTo);
  if (fit == NoteFit::Whole && offset < salvage.bridgeTo) return DeliverIntact(salvage, item, header, layout, 0);
  // Where notes follow it, it stands, unless they begin with no note of
  // evidence of its own (untitled or empty notes, as zeros make them) and its
  // bytes hold a chain with evidence (SwallowedStart): real notes never
  // overlap, and a length a damage changed can reach over notes and land on
  // such notes. (Where a titled note follows, as ChainBridge takes it, the
  // search of its bytes is not made: on a run of views it would cost each
  // note a search of its bytes.)
  if (fit == NoteFit::Whole &&
      (layout.end == source.size ||
       (HeaderFits(layout.end, source.size) && NotesFollow(salvage, layout.end) &&
        ((TitledLanding(salvage, layout.end) &&
          !OutsizedAndSwallowing(salvage, offset, layout.end)) ||
         SwallowedStart(source, offset) < 0)))) {
    return DeliverIntact(salvage, item, header, layout, 0);
  }
  // The chain from here tells whether the plain walk reaches the end from
  // here: asked at the first note after damage that does not stand on its
  // own evidence, while those walks together have gone over fewer bytes than
  // the file holds (so that they stay linear in its size).
  if (salvage.trustWalkDue && salvage.trustWalkedBytes < source.size) {
    salvage.trustWalkDue = false;
    const ArchiveChain chain = ArchiveChainBreak(source, offset);
    salvage.chainTrusted = chain.brokeAt == source.size;
    salvage.trustedNotesLeft = chain.notes;
    if (chain.clearedTo > 0) {
      salvage.clearedAt = chain.brokeAt;
      salvage.clearedTo = chain.clearedTo;
      if (offset == chain.brokeAt) return DeliverSkipped(salvage, item, offset, chain.clearedTo);
    }
    salvage.trustWalkedBytes += std::max(chain.brokeAt - offset, static_cast<std::int64_t>(NoteHeaderSize));
    if (salvage.chainTrusted) return DeliverIntact(salvage, item, header, layout, 0);
  }
  if (fit == NoteFit::Whole) {
    salvage.bridgeTo = ChainBridge(salvage, offset);
    if (offset < salvage.bridgeTo) return DeliverIntact(salvage, item, header, layout, 0);
  }
  const std::int64_t next = NextNoteAfter(source, header, layout);
  if (fit == NoteFit::Whole) {
    if (next < layout.end) return DeliverDamagedNote(salvage, item, header, layout, next);
    PlanSegment(salvage, offset, layout.end, next);
    // The plain walk's reading goes on from the plan's intact notes.
    const std::int64_t plannedTo = PlannedIntactTo(salvage);
    const bool plainChain = OnPlainChain(salvage, offset) && OnPlainChain(salvage, plannedTo);
    if (plainChain || (salvage.afterIntact && salvage.totals.intactNotes > 0)) {
      std::int64_t last = -1;
      // Never into the notes whose titles cleared sectors erased.
      std::int64_t limit = plainChain ? salvage.plainTo : next;
      if (salvage.clearedAt >= plannedTo) limit = std::min(limit, salvage.clearedAt);
      const std::int64_t floorTo = PlainFloor(salvage, plannedTo, next, limit, last);
      if (floorTo > plannedTo) {
        if (last >= 0 && floorTo == DecodeNoteLayout(HeaderAt(source, last), last).end) {
          // Up to the last note that stands, then the bytes up to the next note found.
          salvage.planAt = last;
          salvage.planEnd = SegmentEnd::IntactThenSkip;
        } else {
          salvage.planned = false;
          salvage.bridgeTo = floorTo;
        }
      }
    }
    return NextSalvageItem(salvage, item);
  }
  if (LooksLikeTitledHeader(header)) return DeliverDamagedNote(salvage, item, header, layout, next);
  return DeliverSkippedBefore(salvage, item, offset, next);
}
