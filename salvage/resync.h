// Finding where the next intact note starts after damage, with evidence.
//
// The layout has no markers. What it has is that from the first note on the
// notes follow each other exactly up to the end of the file, and that a real
// header looks like one. So an offset is taken as the start of a note only
// when both hold:
//
// - its header looks like a note's: a title ended by a zero within the first
//   131 bytes (before the text-length field), not 257 equal bytes (a
//   zero-filled or erased run), and not an all-empty header (empty title, no
//   text, no extra blocks), which is what zeros make of one, and not the
//   bytes of a header with zeros where nothing is interpreted (or an
//   earlier title's end, without control bytes, and zeros) read a few
//   bytes after or before its start (zeros there but for that header's
//   fields, moved off the places of fields: such a view decodes to a small
//   note that fits); and, for the start itself, a title without control
//   characters (text read as a header has line breaks in it) and more than
//   zeros after its title; an empty note whose fields lie amid zeros (a
//   zeroed run after some bytes, or a header read a byte off, looks like
//   one) is passed over, and stands only where a start follows it right
//   after its 257 bytes;
// - the chain of notes that starts there is credible: it runs to the end of
//   the file exactly with a text in at least one of its notes (a header read
//   a few bytes after its start decodes to a note without text when zeros
//   follow its title, and one that ends where a cut does is easily met), or
//   it holds ChainEvidenceNotes notes in a row, one of them with a text (it
//   may take up to EmptyNotesInARow more notes to come to one), that each
//   look like notes with a title, have texts that read as texts (few control
//   bytes but CR LF and tab: a run of noise, read as headers, makes chains of
//   notes that fit but not their texts) and fit the file (so damage further
//   on does not hide the notes before it). One plausible header on its own is no
//   evidence, and neither are headers made of what is left of a zeroed run.
//
// A wrong offset can still pass when its lengths happen to jump onto a real
// note; its note then swallows that note. So once a start is found, the bytes
// it would claim are searched too: a credible start inside it wins when its
// chain comes back to the end of the claimed note with a text among its
// notes (a header read as many bytes off as its short text is long can be an
// empty note that ends where the real one does), or holds
// ChainEvidenceNotes notes with titles inside it, since real notes never lie
// inside each other; or, where the header at the claimed note's end would
// be no start itself (nor lead over untitled notes to one), when it lies
// past the start's header and its chain has
// evidence and runs across that end (a header read from noise may claim
// thousands of bytes of extra blocks, reaching into the notes after it).
//
// Cost: a search moves forward over the file; an offset is examined only
// when a zero byte follows it within 131 bytes (a stretch of text without
// zeros is passed in one step), and each examined offset walks at most
// ChainEvidenceNotes headers. The check of the claimed bytes examines an
// offset only where the note read there ends by the claimed note's end, or
// its chain may run across it, and walks at most InnerChainSteps headers per
// start it examines. A search that begins again
// past a start passed over (a view, or a start that gives way) checks again
// some of the bytes that start claimed, at most a longest note's: a few such
// searches per note in doubt. All state is a few offsets and two headers:
// memory does not grow with the file.
#pragma once

#include <cstdint>

#include "notesfile/notes_format.h"
#include "notesfile/note_walk.h"
#include "salvage/byte_view.h"

// Notes in a row that make a chain credible when it does not reach the end.
inline constexpr int ChainEvidenceNotes = 3;
// How far a start inside a claimed note is followed to see it come back.
inline constexpr int InnerChainSteps = 64;
// The title's zero must come before the text-length field.
inline constexpr std::size_t TitleZeroWithin = TextLengthOffset;

// One past the note whose header starts at offset (which fits the file), from
// its length fields alone, without a copy of its header.
std::int64_t FirstNoteEnd(const ByteReader& source, std::int64_t offset);

// True when header looks like a note's header (see above); the title may be empty.
bool LooksLikeNoteHeader(const NoteHeader& header);

// As LooksLikeNoteHeader, with a title of one byte or more.
bool LooksLikeTitledHeader(const NoteHeader& header);

// True when the title of header holds no byte below 32: a text or noise
// read as a header has line breaks or other control bytes in its title.
bool TitleWithoutControls(const NoteHeader& header);

// As LooksLikeTitledHeader, with no byte below 32 in the title and more than
// zeros after it: what a search takes as the start of a note.
bool LooksLikeStartHeader(const NoteHeader& header);

// The first bytes of a text looked at for evidence that it is one, and how
// many bytes there may be no part of a text.
inline constexpr std::int64_t TextEvidenceBytes = 128;
inline constexpr int TextStraysAllowed = 2;

// True when the text of the note of layout (the part inside the file) reads
// as a note's text: its first TextEvidenceBytes bytes hold at most
// TextStraysAllowed control bytes other than tab, zero and a CR LF line
// break. Notes hold text in an 8-bit set with CR LF line breaks; in noise,
// one byte in nine or so is such a control byte. Zeros may end a text early
// or pad it, but the bytes after them are looked at too: noise holds a zero
// every 256 bytes or so, often before its third such byte.
bool TextLooksLikeText(const ByteReader& source, const NoteLayout& layout);

// True when the chain from offset runs to the end exactly, or holds
// ChainEvidenceNotes notes that look like notes with a title and fit, each
// with a text that reads as one (TextLooksLikeText), one with a text at least
// (CredibleChainNotes).
bool ChainIsCredible(const ByteReader& source, std::int64_t offset);

// How many notes that look like notes with a title and fit the chain from
// offset holds, counted up to ChainEvidenceNotes; 0 when it breaks before
// that without reaching the end of the file, or has no text by then (looked
// for up to EmptyNotesInARow notes further).
int CredibleChainNotes(const ByteReader& source, std::int64_t offset);

// True when every byte after the title's zero is zero: what a zeroed run
// after a few bytes makes of a header. Where notes are searched for, such an
// empty note is too little to go on.
bool ZeroedAfterTitle(const NoteHeader& header);

// True when header's fields are zeros, and the bytes on either side of its
// text length too: an empty note as zeros make one, whatever lies between
// its title and them. (The bytes around the extra-block count are not looked
// at: damage that ends next to it is common enough.)
bool FieldsAmidZeros(const NoteHeader& header);

// True when header is a title without control characters and fields amid
// zeros (FieldsAmidZeros): an empty note (no text, no extra blocks) where the
// bytes no converter interprets are zeros or an earlier title's end, or a
// zeroed run after a few bytes, or such a header read a few bytes off. Taken
// as a note only where the chain leads to it and on past it.
bool EmptyNoteHeader(const NoteHeader& header);

// Empty notes passed over at most, one after another, where notes are looked for past them.
inline constexpr int EmptyNotesInARow = 4;

// True when a note with evidence starts at offset: its header looks like one,
// with a title, and its chain is credible; or up to EmptyNotesInARow empty
// notes come first.
bool IsCredibleStart(const ByteReader& source, std::int64_t offset);

// The first offset from from on where a note with evidence starts, or the
// size of the file when there is none.
std::int64_t FindNextNote(const ByteReader& source, std::int64_t from);

// The first credible start inside the note of the credible start at start
// whose chain comes back to that note's end with a text among its notes, or
// holds ChainEvidenceNotes notes with titles inside it, or (past the start's
// header, where the header at that note's end looks like no start, nor do
// the untitled notes from there lead to one) holds
// ChainEvidenceNotes credible notes and runs across that end; -1 when there
// is none. Real notes never overlap, so such a start wins.
std::int64_t SwallowedStart(const ByteReader& source, std::int64_t start);

// Headers in a row without their title's zero before the text length that
// make a chain no archive's: a title overwritten leaves one such header
// between sound ones, a run of text or noise read as headers many.
inline constexpr int UntitledHeadersInARow = 3;

// True when the notes from offset on follow each other exactly up to the end
// of the file (as the plain walk reads them), with fewer than
// UntitledHeadersInARow headers in a row whose title has no zero before the
// text length (a run of text or noise read as headers can chain onto the
// archive's notes too, but its headers rarely end a title in time), and no
// header whose title cleared sectors erased (SectorEdgedZeros, ZerosAmidFilledHeaders: the
// lengths of such notes, or the zeros of empty ones, still chain).
bool ArchiveChainReachesEnd(const ByteReader& source, std::int64_t offset);

// The sectors a disk reads back as zeros, cleared or unreadable: runs of
// zeros that start and end at multiples of this many bytes of the file (a
// file starts at a sector's start; 4 KiB clusters are eight of them).
inline constexpr std::int64_t SectorBytes = 512;

// Two signs that the header at offset, whose title is empty, is what
// sectors a disk cleared made of a header, its title erased.
// SectorEdgedZeros: the run of zeros that holds its first byte, from the byte
// after the last one that is not zero before it (looked for back to
// previous, the note before it) to the first one after it, starts and ends
// at multiples of SectorBytes. An untitled note's own zeros lie between a
// note's last bytes and its fields or the fill of its writer, where a
// sector's edges fall about once in 512 each. zerosTo is set to the end of
// that run.
bool SectorEdgedZeros(const ByteReader& source, std::int64_t previous, std::int64_t offset, std::int64_t& zerosTo);
// True when header's bytes after any title (from the text length's on) hold
// no run of zeros but in its fields: its writer fills the bytes nothing
// interprets. A writer that fills them with random bytes leaves a zero in
// about one header in three, but four in a row about once in 30 million
// headers; zeros that a cleared sector or an empty header leaves run on.
bool FillsUninterpretedBytes(const NoteHeader& header);
// ZerosAmidFilledHeaders: the titled headers before and after it on the
// chain have no zero where nothing is interpreted, while header has (their
// writer fills those bytes and writes no header of zeros). Both sides are
// asked: notes pasted from another archive may have been written otherwise.
bool ZerosAmidFilledHeaders(const NoteHeader& before, const NoteHeader& header, const NoteHeader& after);

// Where the chain from offset stops being such a chain (ArchiveChainReachesEnd):
// the offset of the header there, or the size of the file when it reaches
// the end, with the notes it holds then. Where it stops at a header whose
// title cleared sectors erased (SectorEdgedZeros, ZerosAmidFilledHeaders), clearedTo is the offset
// on the chain after the notes whose headers start in that run of zeros; 0
// otherwise.
struct ArchiveChain {
  std::int64_t brokeAt = 0;
  std::uint32_t notes = 0;
  std::int64_t clearedTo = 0;
};
ArchiveChain ArchiveChainBreak(const ByteReader& source, std::int64_t offset);

// ArchiveChainBreak one note at a time, so that a walk can go on while the
// chain is checked ahead of it: the check of the chain from offset, begun by
// BeginArchiveChainCheck and taken a note further by each
// StepArchiveChainCheck, until that returns false; result then holds what
// ArchiveChainBreak returns. source is the reader the sectors' zeros are
// read through.
struct ArchiveChainCheck {
  NoteWalk walk;
  WalkedNote slots[2];
  int into = 0;         // the slot the next note is read into
  int titledSlot = -1;  // the slot of the last titled header, or -1
  int untitled = 0;
  bool anyTitled = false;
  std::int64_t previous = 0;
  std::int64_t judgedTo = 0;  // untitled headers before this were judged with their run of zeros
  // An untitled header in doubt (SectorEdgedZeros, ZerosAmidFilledHeaders), its run of zeros,
  // the first offset on the chain past that run, and whether it was cleared:
  // decided at once by the sectors' edges, or by the titled header after it.
  std::int64_t clearedAt = -1;
  std::int64_t clearedZerosTo = 0;
  std::int64_t clearedTo = -1;
  bool cleared = false;
  NoteHeader doubted;
  bool done = false;
  ArchiveChain result;
};
// True when a note of span bytes (header to text's end) claims more than
// OutsizedNoteFactor times the bytes the notesBefore notes before it claim
// on average over bytesBefore: a length or extra-block count damage changed
// reaches over many notes, and lands on a later one about as often as a
// length that reaches over few. After damage, such a note's bytes are
// searched for the notes it swallows (SwallowsChainToItsEnd) even where a
// titled note follows it: the bytes searched are at most a few in
// OutsizedNoteFactor of the file's.
bool OutsizedNote(std::int64_t span, std::int64_t bytesBefore, std::uint32_t notesBefore);

// True when the note at start swallows the notes of a chain that comes to
// its end exactly: a credible start past its header (IsCredibleStart) whose
// first ChainEvidenceNotes notes have titles and end inside the note, and
// whose chain comes to the note's end (ChainComesTo). The test for an
// outsized note (OutsizedNote): among the many views into a long note's
// extra blocks, one whose length lands on the note's end is common, a chain
// of titled notes that does so is not.
bool SwallowsChainToItsEnd(const ByteReader& source, std::int64_t start);

void BeginArchiveChainCheck(ArchiveChainCheck& check, const ByteReader& source, std::int64_t offset);
bool StepArchiveChainCheck(ArchiveChainCheck& check, const ByteReader& source);
// Takes the check to its end.
void FinishArchiveChainCheck(ArchiveChainCheck& check, const ByteReader& source);
