// The salvage walk: every byte of a notes file after its header, in file
// order, as intact notes, damaged notes and skipped spans.
//
// When the plain chain runs to the end of the file, every note stands as it
// is, unless UntitledHeadersInARow headers in a row on it have no title's
// zero in time, or a header on it had its title erased by cleared sectors
// (ArchiveChainReachesEnd, SectorEdgedZeros, ZerosAmidFilledHeaders; the notes whose headers
// start in that run of zeros are then skipped). That is asked once from the first
// note when the walk begins, and again at the first note after damage that
// does not stand on its own evidence (so notes that give no evidence of
// their own, without a title or empty, stand on a chain that runs to the end
// from a note found), while those later walks together have gone over fewer
// bytes than the file holds. On such a chain the notes are read as the plain
// walk reads them, with no test of their bytes; a check of a sound archive
// costs that walk of its headers alone (BookTrustedChain). The chain from the
// first note is asked about a note ahead of the walk, not before its first
// note: while the notes it meets stand on their own evidence as well (as
// below), the walk delivers them, which is what either answer makes of them,
// so that a sound archive of long notes is read once; at the first note that
// does not, the rest of the chain is walked and the answer taken as if it
// had come at the start. Where the notes are short (NoteBytesAheadOfCheck),
// testing their evidence costs more than a second walk, and the rest of the
// chain is walked at once.
// Otherwise a whole note stands when the end of the file follows it, or two
// notes that look like notes (more than zeros after their titles) and fit,
// their texts reading as texts (TextLooksLikeText: a run of noise makes
// headers that fit, but not texts), one of them with a text, or one with a
// title without control bytes that ends at the end, or near it where its
// note swallows no chain with evidence (a length read from the wrong bytes
// can claim most of a file). (One plausible header after a note is too
// easily met by chance, and so are two without text where zeros follow the
// titles: headers read a byte off decode to such notes.) An empty note whose
// header is its title and zeros (where the unused bytes are zeros) counts
// there when such notes follow it.
// A note that stands on none of that (untitled or empty notes give no such
// evidence) still stands, with the notes of the chain after it, where that
// chain lands exactly, within BridgeNotes notes that look like notes or are
// empty untitled ones, on a note with a clean title that stands on its own
// evidence (ChainBridge): a length read from damaged bytes rarely lands on a
// given offset exactly (a text length is one of 65,536), while a zeroed run,
// read as empty notes 257 bytes apart, can; the notes shown whole where the
// original has none that this lets through are counted per damage model by
// damage_figures models. (BridgeNotes bounds the walk of one such chain; it
// was set, not measured: longer runs of notes without evidence are rare.)
// Where the walk would give up a note of the plain walk's chain from the
// first note (up to where ArchiveChainBreak stops; none where the file header
// is damaged), or of the chain from a note taken intact, the notes of that
// chain after what is planned for them still stand (PlainFloor), up to the
// first that runs past the next note found, that a planned damaged note
// starts at, or that shows no evidence of its own: a title or a text, a
// header that looks like a note's, a title without control bytes, fields
// not amid zeros, a text that reads as one, and no chain with evidence
// swallowed. Empty notes (and untitled ones of extra blocks alone) stand
// there only where their chain lands on a note that stands, on a header that
// looks like the start of a note, or, at the end of the plain chain, on a cut
// (the file ends inside the note there, its first byte there, or inside a
// note that stands as far as it goes). So a tail that holds no note costs
// nothing of the chain before it, and no note is given up that no reading
// with evidence covers.
// Where a note cannot be read whole, or no note follows it, the next note
// with evidence (resync.h) is searched for from just after the note's start
// (a wrong length may have jumped over real notes), and the bytes up to it
// are decided on:
// - a note that reaches beyond the next note found is damaged up to it;
// - otherwise the chain is followed on towards it: its notes are intact while
//   they look like notes with a title and end before it. A header whose
//   fields lie amid zeros (an empty note as zeros make one, whatever its
//   title is followed by: a zeroed run, an earlier title's end, a text read
//   as a header) counts only where the next note found, a header with a
//   title, or a cut (the first bytes of a header) follows it; a title with
//   control bytes (noise, or a text read as a header) counts only where the
//   next note found, or a note with a title without them, follows it. Where
//   the chain comes to bytes that are no such note, the note before them is
//   intact (unless it does not look
//   like a note itself: then it is skipped with them) and the bytes up to the
//   next note are skipped. The first note with a title that does not end
//   before the next note is decided on by what its header shows:
//   - when its header itself reaches into the next note, or a note with
//     evidence starts a few bytes from it (NearMissBytes), it is no note,
//     and the note whose length led to it is damaged up to the next note;
//   - when it looks like the start of a note (no control characters in its
//     title), its extra blocks end before the next note (or the file ends
//     inside them), and no other such header whose note ends before the next
//     note starts inside it or a few bytes before it (real notes never
//     overlap), only its length is in doubt: it is damaged up to the next
//     note, keeping its title;
//   - otherwise the length that led to it may as well be wrong, and nothing
//     shows that a note started there: the note before it is intact and the
//     bytes up to the next note are skipped.
// A note that would end exactly at the next note with another extra-block
// count, its last text bytes before that note reading as a text, has that
// count wrong (a chance of about one in 582 for any other cause): where it
// would be taken as intact with bytes skipped after it, or as a note that
// runs past the next note, it is damaged and keeps the text that count puts
// before the next note, so that one miscounted byte costs nothing of it.
// Where the header of the note in doubt looks like the start of a note, the
// search for the next note begins after it: starts inside it would be views
// of its bytes (empty notes, of its zeroed bytes), and real notes never
// overlap. A start after the title of a header on the chain after the note
// in doubt, where that header looks like the start of a note and its note
// ends by the end of the start's, is a view of that header's bytes too: the
// search goes on from that header's end.
// A start found with short evidence (its note alone runs to the end) gives
// way to the chain being followed when it lies inside one of its notes after
// the one in doubt (notes that count in a chain, as above) and the chain goes
// on after that note, or anywhere in the note in doubt when the file ends
// inside the header after it. (A note whose extra blocks run past the end of
// the file is no note of the chain there: a view into a header reads its
// counts from text bytes.)
// Bytes to be skipped before the next note found give up the notes of a
// chain inside them that lands exactly on it, within LandingNotes notes
// that stand or are empty (LandingStart): it starts at a titled note that
// stands, or at an empty untitled header of zeros where a run of zeros
// starts (not on a sector's edge, where a cleared sector's do).
// A note found inside the note of a damaged one whose header is a copy of
// that note's header is bytes written twice: where notes follow the copy's
// note, the damaged note keeps the bytes up to there, the copy with them.
// Memory: a few offsets and headers (those of the chain check among them),
// whatever the file's size.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "notesfile/notes_format.h"
#include "salvage/byte_view.h"
#include "salvage/damage_report.h"
#include "salvage/resync.h"

enum class SalvageItemKind { IntactNote, DamagedNote, SkippedBytes };

struct SalvageItem {
  SalvageItemKind kind = SalvageItemKind::IntactNote;
  std::uint32_t number = 0;  // notes, intact or damaged, from 1; 0 for skipped bytes
  std::int64_t offset = 0;
  std::int64_t end = 0;      // one past its last byte
  NoteHeader header;         // of a note (always whole: its title is kept)
  // The text bytes as stored, zeros included (of a damaged note: those that
  // lie before the next note found); valid until the next step.
  std::string_view text;
  // Of a damaged note or skipped bytes; skipped bytes where a note's header
  // is cut short by the end of the file are that note's finding (CutInHeader).
  DamageFinding finding;
};

// Where every byte went. The header, the notes and the skipped spans cover
// the file exactly once each when accountingHolds.
struct SalvageTotals {
  std::uint32_t intactNotes = 0;
  std::uint32_t damagedNotes = 0;
  std::int64_t noteBytes = 0;
  std::int64_t skippedBytes = 0;
  std::int64_t accountedBytes = 0;  // contiguous from 0 so far
  bool accountingHolds = true;
};

// How the notes up to the next note found are taken, once decided.
enum class SegmentEnd {
  IntactThenSkip,  // the note at planAt is intact; the bytes after it up to planNext are skipped
  Damaged,         // the note at planAt is damaged and runs to planNext
};

// What the walk saw of a header where it looked for notes that follow.
struct HeaderSeen {
  std::int64_t offset = -1;
  bool empty = false;    // an empty note (EmptyNoteHeader)
  bool fitting = false;  // it looks like a note, more than zeros after its title, fits the file, and its text reads as one
  bool cleanTitle = false;  // a title of one byte or more, without control bytes
  bool texted = false;   // a text length of one byte or more
  std::int64_t end = 0;  // one past its note
};

struct Salvage {
  ByteReader source;
  std::int64_t position = NotesFileHeaderSize;
  bool afterIntact = true;  // the chain leads to position: the first note's place, or after an intact note
  // The plain walk reaches the end from here: every note stands as it is.
  // Decided when the walk begins, and again at the first note after damage
  // that does not stand on its own evidence.
  bool chainTrusted = false;
  std::uint32_t trustedNotesLeft = 0;  // on the trusted chain, not yet delivered
  // The chain from the first note is checked a note or so ahead of the
  // walk while the notes it meets stand on their own evidence as well
  // (NotesFollow): such a note is delivered as the trusted chain would
  // deliver it, so that a sound archive is read once. At the first note that
  // does not, or once the check is done, the rest of the chain is checked and
  // the walk goes on as decided from the start (chainPending false).
  bool chainPending = false;
  ArchiveChainCheck chainCheck;
  std::int64_t trustWalkedBytes = 0;   // the bytes the walks after damage went over
  // Titles erased by cleared sectors, where such a walk stopped
  // (SectorEdgedZeros, ZerosAmidFilledHeaders): from clearedAt, the chain's first such header,
  // up to clearedTo, the bytes are skipped.
  std::int64_t clearedAt = -1;
  std::int64_t clearedTo = 0;
  bool trustWalkDue = false;           // damage was passed since the last walk
  bool skipPending = false;
  std::int64_t skipFrom = 0;
  std::int64_t skipTo = 0;
  // Between damage found and the next note: the notes of the chain before
  // planAt are intact, and planEnd says what becomes of the one at planAt.
  bool planned = false;
  std::int64_t planAt = 0;
  SegmentEnd planEnd = SegmentEnd::IntactThenSkip;
  std::int64_t planNext = 0;
  std::array<HeaderSeen, 2> seen;  // the last two headers looked at for notes that follow
  // The notes of the chain before bridgeTo are intact: the chain from a note
  // in doubt lands there, exactly, on a note with evidence (ChainBridge).
  std::int64_t bridgeTo = 0;
  // The plain walk's chain from the first note, up to where it stops being
  // an archive's chain (ArchiveChainBreak): its notes are the default
  // reading (PlainFloor). None where the file header is damaged (the plain
  // conversion refuses the file). plainAt is the offset on it last come to.
  std::int64_t plainTo = 0;
  std::int64_t plainAt = NotesFileHeaderSize;
  bool plainReading = false;  // the file header sound: plainTo set when the chain settles
  std::uint32_t notes = 0;
  bool ended = false;
  SalvageTotals totals;
};

// A salvage walk over source (a file of at least 21 bytes). Where the plain
// chain reaches the end, nothing needs searching.
Salvage BeginSalvage(const ByteReader& source);

// Delivers the next item; false once the end of the file is reached (the
// totals are then complete, accountingHolds included).
bool NextSalvageItem(Salvage& salvage, SalvageItem& item);

// Where the walk stands on a chain trusted to run to the end, books the
// notes left on it in the totals as intact, without delivering them (what a
// check asks), and returns true; the walk has then ended. Otherwise false,
// and nothing changes.
bool BookTrustedChain(Salvage& salvage);

// True when nothing was damaged or skipped.
inline bool SalvageIntact(const SalvageTotals& totals) {
  return totals.damagedNotes == 0 && totals.skippedBytes == 0;
}
