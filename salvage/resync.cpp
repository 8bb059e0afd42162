#include "salvage/resync.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "notesfile/note_walk.h"
#include "notesfile/notes_format.h"
#include "salvage/text_bytes.h"

namespace {

// Bytes looked at in one view while searching for zeros.
constexpr std::size_t ZeroSearchView = 64 * 1024;

NoteHeader HeaderAt(const ByteReader& source, std::int64_t offset) {
  return HeaderFromBytes(BytesAt(source, offset, NoteHeaderSize));
}

// The first zero byte in [from, limit), or limit.
std::int64_t FindZero(const ByteReader& source, std::int64_t from, std::int64_t limit) {
  while (from < limit) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(limit - from, ZeroSearchView));
    const unsigned char* bytes = BytesAt(source, from, count);
    const void* zero = std::memchr(bytes, 0, count);
    if (zero != nullptr) return from + (static_cast<const unsigned char*>(zero) - bytes);
    from += static_cast<std::int64_t>(count);
  }
  return limit;
}

// Offsets whose header has a title of one byte or more ended within the
// first 131 bytes: the only ones worth a closer look.
struct TitleScan {
  const ByteReader* source;
  std::int64_t limit;  // one past the last offset to look at
  std::int64_t zero;   // the first zero at or after the last offset looked at
};

// The first offset from offset on, below scan.limit, whose title ends in time; scan.limit if none.
std::int64_t NextTitled(TitleScan& scan, std::int64_t offset) {
  const std::int64_t zeroLimit = std::min(scan.source->size, scan.limit + static_cast<std::int64_t>(TitleZeroWithin));
  while (offset < scan.limit) {
    if (scan.zero < offset) scan.zero = FindZero(*scan.source, offset, zeroLimit);
    if (scan.zero == offset) {
      offset += 1;  // an empty title
      continue;
    }
    if (scan.zero - offset < static_cast<std::int64_t>(TitleZeroWithin)) return offset;
    if (scan.zero >= zeroLimit) return scan.limit;
    offset = scan.zero - static_cast<std::int64_t>(TitleZeroWithin) + 1;
  }
  return scan.limit;
}

// Where the chain from offset, followed for up to InnerChainSteps notes
// towards target, stops: at target or the first note end past it, or short of
// it (-1 where a header does not fit); texts tells whether a note on the way
// has a text.
struct ChainTowards {
  std::int64_t reached = -1;
  bool texts = false;
};

ChainTowards FollowChainTowards(const ByteReader& source, std::int64_t offset, std::int64_t target) {
  ChainTowards chain;
  for (int step = 0; step < InnerChainSteps && offset < target; ++step) {
    if (!HeaderFits(offset, source.size)) return chain;
    const NoteLayout layout = DecodeNoteLayout(HeaderAt(source, offset), offset);
    chain.texts = chain.texts || layout.textLength > 0;
    offset = layout.end;
  }
  chain.reached = offset;
  return chain;
}

// True when the chain from offset comes to target within InnerChainSteps
// notes, one of them with a text: a header read as many bytes after its
// start as its text is long, with zeros where its fields are read, is an
// empty note that ends where the real one does.
bool ChainComesTo(const ByteReader& source, std::int64_t offset, std::int64_t target) {
  const ChainTowards chain = FollowChainTowards(source, offset, target);
  return chain.reached == target && chain.texts;
}

// True when ChainEvidenceNotes notes with titles from offset on all end by limit.
bool ChainStaysBefore(const ByteReader& source, std::int64_t offset, std::int64_t limit) {
  for (int note = 0; note < ChainEvidenceNotes; ++note) {
    if (!HeaderFits(offset, source.size)) return false;
    const NoteHeader header = HeaderAt(source, offset);
    const NoteLayout layout = DecodeNoteLayout(header, offset);
    if (!LooksLikeTitledHeader(header) || layout.end > limit) return false;
    offset = layout.end;
  }
  return true;
}

// True when the chain from offset holds ChainEvidenceNotes credible notes
// (CredibleChainNotes) and one of its notes starts before target and ends
// after it.
bool ChainCrosses(const ByteReader& source, std::int64_t offset, std::int64_t target) {
  return CredibleChainNotes(source, offset) >= ChainEvidenceNotes &&
         FollowChainTowards(source, offset, target).reached > target;
}

// Untitled notes a chain is followed over at most to come to a start: runs
// of empty notes (up to 12 in a row in bench/damage_figures' archives) fit.
// Each costs a header's read, where the search that asks has read the note
// before them.
constexpr int UntitledNotesToAStart = 16;

// True when the chain from offset, over at most UntitledNotesToAStart notes
// without a title that fit the file (untitled notes that look like notes,
// or empty untitled ones), comes to the start of a note
// (LooksLikeStartHeader). Untitled notes give no evidence of their own, but
// a chain through them that lands exactly on a start does: a length read
// from other bytes lands on a given offset rarely.
bool UntitledNotesLeadToAStart(const ByteReader& source, std::int64_t offset) {
  for (int note = 0; note <= UntitledNotesToAStart && HeaderFits(offset, source.size); ++note) {
    const NoteHeader header = HeaderAt(source, offset);
    if (note > 0 && LooksLikeStartHeader(header)) return true;
    const NoteLayout layout = DecodeNoteLayout(header, offset);
    const bool emptyUntitled = layout.textLength == 0 && layout.extraBlocks == 0;
    if (header.bytes[0] != 0 || layout.end > source.size || !(emptyUntitled || LooksLikeNoteHeader(header))) {
      return false;
    }
    offset = layout.end;
  }
  return false;
}

// The first credible start in [from, limit), or limit.
std::int64_t FirstCredibleStart(const ByteReader& source, std::int64_t from, std::int64_t limit) {
  TitleScan scan{&source, std::min(limit, source.size - static_cast<std::int64_t>(NoteHeaderSize) + 1), -1};
  for (std::int64_t offset = NextTitled(scan, from); offset < scan.limit; offset = NextTitled(scan, offset + 1)) {
    if (IsCredibleStart(source, offset)) return offset;
  }
  return limit;
}

// True when the bytes after the title's zero (at titleEnd) are those of a
// header with zeros where nothing is interpreted, read shift bytes after its
// start: zeros but for the fields' bytes, moved shift places towards the
// start, and one of those where a header keeps a zero.
bool ZeroFilledShiftedBy(const NoteHeader& header, std::size_t titleEnd, std::ptrdiff_t shift) {
  const auto size = static_cast<std::ptrdiff_t>(NoteHeaderSize);
  const auto length = static_cast<std::ptrdiff_t>(TextLengthOffset);
  const auto blocks = static_cast<std::ptrdiff_t>(ExtraBlockCountOffset);
  const std::ptrdiff_t moved[] = {length - shift, length + 1 - shift, blocks - shift};
  bool telling = false;
  for (auto at = static_cast<std::ptrdiff_t>(titleEnd) + 1; at < size && at + shift < size; ++at) {
    if (header.bytes[static_cast<std::size_t>(at)] == 0) continue;
    if (at != moved[0] && at != moved[1] && at != moved[2]) return false;
    telling = telling || (at != length && at != length + 1 && at != blocks);
  }
  return telling;
}

// The zero that ends a string of one byte or more without control bytes
// from from on, when it comes before limit.
std::optional<std::size_t> StringEnd(const NoteHeader& header, std::size_t from, std::size_t limit) {
  const std::size_t at = FirstControlByte(header.bytes.data(), from, limit);
  if (at == from || at >= limit || header.bytes[at] != 0) return std::nullopt;
  return at;
}

// The end of the string that follows the zero at titleEnd (an earlier
// title's end, kept where nothing is interpreted): the zero after it, or
// titleEnd when a zero follows at once, a control byte comes first, or no
// zero comes before the fields.
std::size_t LeftoverEnd(const NoteHeader& header, std::size_t titleEnd) {
  return StringEnd(header, titleEnd + 1, TextLengthOffset).value_or(titleEnd);
}

// True when header, whose title (or the string after it) ends at titleEnd,
// is read a few bytes after the start of a header with zeros where nothing
// else is kept (ZeroFilledShiftedBy, or an empty one).
bool ZeroFilledFrom(const NoteHeader& header, std::size_t titleEnd) {
  std::size_t first = titleEnd + 1;
  while (first < NoteHeaderSize && header.bytes[first] == 0) ++first;
  // Zeros up to and with the extra-block count, then bytes: an empty note's
  // header read a few bytes after its start, which keeps zeros there.
  if (first > ExtraBlockCountOffset && first < NoteHeaderSize) return true;
  for (std::size_t field : {TextLengthOffset, TextLengthOffset + 1, ExtraBlockCountOffset}) {
    if (first < field && ZeroFilledShiftedBy(header, titleEnd, static_cast<std::ptrdiff_t>(field - first))) return true;
  }
  return false;
}

// True when header is read a few bytes after the start of a header with
// zeros where nothing is interpreted, or an earlier title's end and zeros:
// its title is the end of that header's title, and its fields decode from
// zeros.
bool AfterAZeroFilledStart(const NoteHeader& header) {
  const std::size_t titleEnd = NoteTitle(header).size();
  const std::size_t leftoverEnd = LeftoverEnd(header, titleEnd);
  return ZeroFilledFrom(header, titleEnd) || (leftoverEnd != titleEnd && ZeroFilledFrom(header, leftoverEnd));
}

// Zeros after a title (or an earlier title's end) that show a header's
// filling to be zeros: a writer that fills with random bytes leaves that many
// where they are looked for about once in 4 billion (256^4). Without them a
// zero in one of a random filling's last two bytes (one header in 128) read
// as a title's zero before a header's two length bytes.
constexpr int ZerosOfAFilling = 4;

// True when a header with zeros where nothing is interpreted starts at
// start inside header: a title, its zero (and perhaps an earlier title's end
// and its zero), then zeros but for its fields, one of them where header's
// own fields are not, with ZerosOfAFilling zeros or more between them.
bool ZeroFilledStartAt(const NoteHeader& header, std::size_t start) {
  const auto& bytes = header.bytes;
  if (bytes[start] == 0) return false;
  const std::size_t fields[] = {start + TextLengthOffset, start + TextLengthOffset + 1, start + ExtraBlockCountOffset};
  std::size_t at = start;
  while (at < NoteHeaderSize && at - start < TitleZeroWithin && bytes[at] != 0) ++at;
  if (at - start >= TitleZeroWithin || at >= NoteHeaderSize) return false;
  // An earlier title's end may follow the title's zero, ended by a zero of its own.
  at = StringEnd(header, at + 1, std::min(fields[0], NoteHeaderSize)).value_or(at);
  bool telling = false;
  int zeros = 0;
  for (++at; at < NoteHeaderSize; ++at) {
    if (bytes[at] == 0) {
      zeros += 1;
      continue;
    }
    if (at != fields[0] && at != fields[1] && at != fields[2]) return false;
    telling = telling || (at != TextLengthOffset && at != TextLengthOffset + 1 && at != ExtraBlockCountOffset);
  }
  return telling && zeros >= ZerosOfAFilling;
}

// True when header is read a few bytes before the start of a header with
// zeros where nothing is interpreted: that header's fields, found from the
// last byte that is not zero, show where it starts.
bool BeforeAZeroFilledStart(const NoteHeader& header) {
  std::size_t last = NoteHeaderSize - 1;
  while (last > 0 && header.bytes[last] == 0) --last;
  for (std::size_t field : {TextLengthOffset, TextLengthOffset + 1, ExtraBlockCountOffset}) {
    // Such a header has a zero just before its length field: a quick test first.
    if (last > field && header.bytes[last - field + TextLengthOffset - 1] == 0 && ZeroFilledStartAt(header, last - field)) {
      return true;
    }
  }
  return false;
}

// The first byte of the run of zeros that ends at offset: the byte after
// the last one that is not zero, looked for back to from (exclusive).
std::int64_t FirstZeroRunByte(const ByteReader& source, std::int64_t from, std::int64_t offset) {
  std::int64_t at = offset;
  while (at > from + 1) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(at - from - 1, ZeroSearchView));
    const unsigned char* bytes = BytesAt(source, at - static_cast<std::int64_t>(count), count);
    for (std::size_t back = count; back > 0; --back) {
      if (bytes[back - 1] != 0) return at - static_cast<std::int64_t>(count - back);
    }
    at -= static_cast<std::int64_t>(count);
  }
  return at;
}

// The first byte from offset on that is not zero, or the size of the file.
std::int64_t PastZeros(const ByteReader& source, std::int64_t offset) {
  while (offset < source.size) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(source.size - offset, ZeroSearchView));
    const unsigned char* bytes = BytesAt(source, offset, count);
    const unsigned char* end = bytes + count;
    const unsigned char* found = std::find_if(bytes, end, [](unsigned char byte) { return byte != 0; });
    if (found != end) return offset + (found - bytes);
    offset += static_cast<std::int64_t>(count);
  }
  return source.size;
}

}  // namespace

bool FillsUninterpretedBytes(const NoteHeader& header) {
  constexpr int ZerosOfARun = 4;
  int zeros = 0;
  for (std::size_t at = TextLengthOffset + 2; at < NoteHeaderSize; ++at) {
    if (at == ExtraBlockCountOffset) continue;
    zeros = header.bytes[at] == 0 ? zeros + 1 : 0;
    if (zeros == ZerosOfARun) return false;
  }
  return true;
}

std::int64_t FirstNoteEnd(const ByteReader& source, std::int64_t offset) {
  const unsigned char* bytes = BytesAt(source, offset, NoteHeaderSize);
  const auto textLength = static_cast<std::int64_t>(bytes[TextLengthOffset] | (bytes[TextLengthOffset + 1] << 8));
  const auto blocks = static_cast<std::int64_t>(bytes[ExtraBlockCountOffset]);
  return offset + static_cast<std::int64_t>(NoteHeaderSize) + blocks * static_cast<std::int64_t>(ExtraBlockSize) +
         textLength;
}

bool LooksLikeNoteHeader(const NoteHeader& header) {
  const auto& bytes = header.bytes;
  if (std::memchr(bytes.data(), 0, TitleZeroWithin) == nullptr) return false;
  if (std::all_of(bytes.begin(), bytes.end(), [&](unsigned char byte) { return byte == bytes[0]; })) return false;
  const bool blank = bytes[0] == 0 && NoteTextLength(header) == 0 && NoteExtraBlockCount(header) == 0;
  return !blank && !AfterAZeroFilledStart(header) && !BeforeAZeroFilledStart(header);
}

bool LooksLikeTitledHeader(const NoteHeader& header) { return LooksLikeNoteHeader(header) && header.bytes[0] != 0; }

bool TitleWithoutControls(const NoteHeader& header) {
  const std::size_t title = NoteTitle(header).size();
  return FirstControlByte(header.bytes.data(), 0, title) == title;
}

bool LooksLikeStartHeader(const NoteHeader& header) {
  return LooksLikeTitledHeader(header) && !ZeroedAfterTitle(header) && TitleWithoutControls(header);
}

bool TextLooksLikeText(const ByteReader& source, const NoteLayout& layout) {
  // Only bytes inside the file are looked at, wherever the layout puts the text.
  const std::int64_t end = std::min({layout.end, source.size, layout.textStart + TextEvidenceBytes});
  if (layout.textStart < 0 || end <= layout.textStart) return true;
  const auto count = static_cast<std::size_t>(end - layout.textStart);
  const unsigned char* text = BytesAt(source, layout.textStart, count);
  // Counted in a copy of a fixed size, zeros after the text (no control
  // bytes, no line break), so that the loops have no odd bytes left over.
  unsigned char padded[TextEvidenceBytes + 16] = {};
  std::memcpy(padded, text, count);
  // A line break is CR LF; a CR whose LF lies past the bytes looked at
  // counts as one. Every other control byte but tab and zero is a stray.
  const unsigned breakBytes = 2 * CrLfPairsIn(padded, TextEvidenceBytes + 1) + (text[count - 1] == '\r' ? 1 : 0);
  return ControlBytesIn(padded, TextEvidenceBytes) - breakBytes <= static_cast<unsigned>(TextStraysAllowed);
}

int CredibleChainNotes(const ByteReader& source, std::int64_t offset) {
  bool texts = false;
  for (int note = 1; note <= ChainEvidenceNotes + EmptyNotesInARow; ++note) {
    if (!HeaderFits(offset, source.size)) return 0;
    const NoteHeader header = HeaderAt(source, offset);
    if (!LooksLikeTitledHeader(header)) return 0;
    const NoteLayout layout = DecodeNoteLayout(header, offset);
    if (layout.end > source.size || !TextLooksLikeText(source, layout)) return 0;
    texts = texts || layout.textLength > 0;
    // Up to the end, notes without text are too little to go on: a header
    // read a few bytes after its start often decodes to one.
    if (layout.end == source.size) return texts ? std::min(note, ChainEvidenceNotes) : 0;
    // Nor are notes without text in a row: views a few bytes into headers
    // decode to such notes where the fields lie amid zeros.
    if (note >= ChainEvidenceNotes && texts) return ChainEvidenceNotes;
    offset = layout.end;
  }
  return 0;
}

bool ChainIsCredible(const ByteReader& source, std::int64_t offset) { return CredibleChainNotes(source, offset) > 0; }

bool ZeroedAfterTitle(const NoteHeader& header) {
  const auto titleEnd = header.bytes.begin() + static_cast<std::ptrdiff_t>(NoteTitle(header).size());
  return std::all_of(titleEnd, header.bytes.end(), [](unsigned char byte) { return byte == 0; });
}

bool FieldsAmidZeros(const NoteHeader& header) {
  const auto& bytes = header.bytes;
  for (std::size_t at = TextLengthOffset - 1; at <= TextLengthOffset + 2; ++at) {
    if (bytes[at] != 0) return false;
  }
  return bytes[ExtraBlockCountOffset] == 0;
}

bool EmptyNoteHeader(const NoteHeader& header) {
  return FieldsAmidZeros(header) && LooksLikeTitledHeader(header) && TitleWithoutControls(header);
}

bool IsCredibleStart(const ByteReader& source, std::int64_t offset) {
  // Empty notes (EmptyNoteHeader) start a chain when a start follows them.
  for (int empty = 0;; ++empty) {
    if (!HeaderFits(offset, source.size)) return false;
    const NoteHeader header = HeaderAt(source, offset);
    if (empty < EmptyNotesInARow && EmptyNoteHeader(header)) {
      offset += static_cast<std::int64_t>(NoteHeaderSize);
      continue;
    }
    return LooksLikeStartHeader(header) && ChainIsCredible(source, offset);
  }
}

std::int64_t SwallowedStart(const ByteReader& source, std::int64_t start) {
  const std::int64_t end = DecodeNoteLayout(HeaderAt(source, start), start).end;
  const std::int64_t limit = std::min(end, source.size);
  // Where the header at the note's end would be no start itself (nor lead
  // over untitled notes to one: UntitledNotesLeadToAStart), a chain
  // with evidence from past the start's header that runs across that end
  // wins too: real notes never overlap. (A view into the start's header is
  // no evidence against it: a title's tail reads as a title.)
  const bool endMeetsNoStart = HeaderFits(end, source.size) && !LooksLikeStartHeader(HeaderAt(source, end)) &&
                               !UntitledNotesLeadToAStart(source, end);
  const std::int64_t pastHeader = start + static_cast<std::int64_t>(NoteHeaderSize);
  // The first titled offset that is a credible start and whose chain does
  // one of those. Each of them needs the first note from there to end by
  // end, unless the chain may run across it: that is asked first, from the
  // header's lengths alone, so that most offsets cost no test of a chain.
  TitleScan scan{&source, std::min(limit, source.size - static_cast<std::int64_t>(NoteHeaderSize) + 1), -1};
  for (std::int64_t inner = NextTitled(scan, start + 1); inner < scan.limit; inner = NextTitled(scan, inner + 1)) {
    const bool mayCross = endMeetsNoStart && inner >= pastHeader;
    if (!mayCross && FirstNoteEnd(source, inner) > end) continue;
    if (!IsCredibleStart(source, inner)) continue;
    if (ChainComesTo(source, inner, end) || ChainStaysBefore(source, inner, end) ||
        (mayCross && ChainCrosses(source, inner, end))) {
      return inner;
    }
  }
  return -1;
}

bool SwallowsChainToItsEnd(const ByteReader& source, std::int64_t start) {
  const std::int64_t end = DecodeNoteLayout(HeaderAt(source, start), start).end;
  TitleScan scan{&source, std::min(end, source.size - static_cast<std::int64_t>(NoteHeaderSize) + 1), -1};
  const std::int64_t pastHeader = start + static_cast<std::int64_t>(NoteHeaderSize);
  for (std::int64_t inner = NextTitled(scan, pastHeader); inner < scan.limit; inner = NextTitled(scan, inner + 1)) {
    if (FirstNoteEnd(source, inner) <= end && ChainStaysBefore(source, inner, end) && IsCredibleStart(source, inner) &&
        ChainComesTo(source, inner, end)) {
      return true;
    }
  }
  return false;
}

std::int64_t FindNextNote(const ByteReader& source, std::int64_t from) {
  std::int64_t start = FirstCredibleStart(source, from, source.size);
  // A start whose note swallows a credible chain gives way to that chain;
  // the search goes on inside the new start's note.
  for (;;) {
    if (start >= source.size) return source.size;
    const std::int64_t inner = SwallowedStart(source, start);
    if (inner < 0) return start;
    start = inner;
  }
}

bool SectorEdgedZeros(const ByteReader& source, std::int64_t previous, std::int64_t offset, std::int64_t& zerosTo) {
  const std::int64_t from = FirstZeroRunByte(source, previous, offset);
  zerosTo = PastZeros(source, offset);
  return from % SectorBytes == 0 && (zerosTo % SectorBytes == 0 || zerosTo == source.size);
}

bool ZerosAmidFilledHeaders(const NoteHeader& before, const NoteHeader& header, const NoteHeader& after) {
  return FillsUninterpretedBytes(before) && FillsUninterpretedBytes(after) && !FillsUninterpretedBytes(header);
}

// Notes before one at least for their average to judge it (OutsizedNote),
// and how many times that average it may claim. Set, not swept: the lengths
// noise set that swallowed notes in bench/damage_figures (seeds 1000)
// reached over 41 notes and more, and no row lost a note for it (seeds 100,
// 1000 and 2000).
constexpr std::uint32_t NotesToJudgeASpan = 8;
constexpr std::int64_t OutsizedNoteFactor = 16;

bool OutsizedNote(std::int64_t span, std::int64_t bytesBefore, std::uint32_t notesBefore) {
  return notesBefore >= NotesToJudgeASpan &&
         span * static_cast<std::int64_t>(notesBefore) > OutsizedNoteFactor * bytesBefore;
}

void BeginArchiveChainCheck(ArchiveChainCheck& check, const ByteReader& source, std::int64_t offset) {
  check = ArchiveChainCheck{};
  check.walk = NoteWalkFrom(source, offset, false);
  check.previous = offset;
}

namespace {

// Ends the check with its result.
bool FinishChainCheck(ArchiveChainCheck& check, const ArchiveChain& result) {
  check.done = true;
  check.result = result;
  return false;
}

// Ends the check where its walk ended.
bool FinishChainWalk(ArchiveChainCheck& check) {
  const NoteWalk& walk = check.walk;
  if (walk.end == WalkEnd::ReadFailed) FailSalvageRead(walk.failure);
  const std::int64_t size = walk.reader.size;
  if (check.cleared) {
    return FinishChainCheck(check, {check.clearedAt, 0, walk.end == WalkEnd::AtEnd ? size : walk.finding.offset});
  }
  return FinishChainCheck(check, walk.end == WalkEnd::AtEnd ? ArchiveChain{size, walk.notes}
                                                            : ArchiveChain{walk.finding.offset, 0});
}

}  // namespace

namespace {

inline bool StepChainCheck(ArchiveChainCheck& check, const ByteReader& source) {
  if (check.done) return false;
  // The notes are read into two slots in turn: the last titled header stays
  // in its slot, not copied, while the notes after it go into the other.
  if (!NextWalkedNote(check.walk, check.slots[check.into])) return FinishChainWalk(check);
  static const NoteHeader noTitle{};
  const NoteHeader& titled = check.titledSlot < 0 ? noTitle : check.slots[check.titledSlot].header;
  const WalkedNote& note = check.slots[check.into];
  const std::int64_t at = note.layout.offset;
  if (check.clearedAt >= 0 && check.clearedTo < 0 && at >= check.clearedZerosTo) check.clearedTo = at;
  // The notes whose headers start in the cleared run of zeros go with it.
  if (check.cleared && check.clearedTo >= 0) return FinishChainCheck(check, {check.clearedAt, 0, check.clearedTo});
  if (check.cleared) return true;
  check.untitled = std::memchr(note.header.bytes.data(), 0, TitleZeroWithin) == nullptr ? check.untitled + 1 : 0;
  if (check.untitled == UntitledHeadersInARow) return FinishChainCheck(check, {at, 0, 0});
  if (note.header.bytes[0] != 0) {
    if (check.clearedAt >= 0 && ZerosAmidFilledHeaders(titled, check.doubted, note.header)) {
      return FinishChainCheck(check, {check.clearedAt, 0, check.clearedTo >= 0 ? check.clearedTo : at});
    }
    check.clearedAt = -1;
    check.titledSlot = check.into;
    check.into = 1 - check.into;
    check.anyTitled = true;
  } else if (check.clearedAt < 0 && at >= check.judgedTo) {
    check.cleared = SectorEdgedZeros(source, check.previous, at, check.judgedTo);
    if (check.cleared ||
        (check.anyTitled && FillsUninterpretedBytes(titled) && !FillsUninterpretedBytes(note.header))) {
      check.clearedAt = at;
      check.clearedZerosTo = check.judgedTo;
      check.clearedTo = -1;
      check.doubted = note.header;
    }
  }
  check.previous = at;
  return true;
}

}  // namespace

bool StepArchiveChainCheck(ArchiveChainCheck& check, const ByteReader& source) {
  return StepChainCheck(check, source);
}

void FinishArchiveChainCheck(ArchiveChainCheck& check, const ByteReader& source) {
  while (StepChainCheck(check, source)) {
  }
}

ArchiveChain ArchiveChainBreak(const ByteReader& source, std::int64_t offset) {
  ArchiveChainCheck check;
  BeginArchiveChainCheck(check, source, offset);
  FinishArchiveChainCheck(check, source);
  return check.result;
}

bool ArchiveChainReachesEnd(const ByteReader& source, std::int64_t offset) {
  return ArchiveChainBreak(source, offset).brokeAt == source.size;
}
