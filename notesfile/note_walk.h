// The walk: the notes of a file one after the other from its header on, as
// their declared lengths chain them, up to the end of the file or to where
// and why it stopped. Every reader of notes in order uses it: the
// conversion, the listing's intact chain, and the salvage's checks of a chain.
#pragma once

#include <cstdint>
#include <string_view>

#include "notesfile/damage_finding.h"
#include "notesfile/notes_format.h"
#include "platform/byte_reader.h"
#include "platform/result.h"

struct WalkedNote {
  std::uint32_t number = 0;  // from 1
  NoteLayout layout;
  NoteHeader header;
  // The text bytes as stored, zeros included; valid until the next step.
  // Empty when the walk does not read texts.
  std::string_view text;
};

// How a walk ended.
enum class WalkEnd : unsigned char {
  Walking,         // not yet
  AtEnd,           // the last note ended where the file ends, or it holds none
  NotNotesFile,    // no signature, or fewer bytes than a file header
  UnknownVersion,  // a version the programs do not convert (walk.fileHeader holds it)
  ReadFailed,      // a read failed, or found the end where the size said bytes were: failure, part
  Damaged,         // a note cannot be read whole: finding
};

// What the walk was reading when a read failed.
enum class WalkPart : unsigned char { Signature, FileHeader, Note };

struct NoteWalk {
  ByteReader reader;
  NotesFileHeader fileHeader;
  std::int64_t position = NotesFileHeaderSize;
  std::uint32_t notes = 0;
  bool readsTexts = true;
  std::int64_t heldTo = 0;  // the file is known to hold bytes up to here
  WalkEnd end = WalkEnd::Walking;
  // ReadFailed: what failed, and how; for a short read, where the file ended.
  WalkPart part = WalkPart::Note;
  Status failure;
  std::int64_t fileEnd = 0;
  // Damaged: the note that cannot be read whole. When it is an empty note
  // whose extra blocks run past the end, it was delivered first (number
  // walk.notes), as a conversion converts it.
  DamageFinding finding;
};

// A walk of the file reader holds: reads its file header and checks the
// signature and the version; end is set when the file is refused. A file of
// known size shorter than a signature is refused without a read.
NoteWalk BeginNoteWalk(const ByteReader& reader, bool readsTexts = true);

// A walk of the notes from offset on, the file header taken as read. Without
// texts, the fit of each note is decided from reader.size, which must be known.
NoteWalk NoteWalkFrom(const ByteReader& reader, std::int64_t offset, bool readsTexts);

// True while the walk goes on and the file holds a byte at its position: a
// note, or its damage, follows. Asks the reader only past what it has seen
// held, where the size is asked anew.
bool NoteFollowsPastHeld(NoteWalk& walk);
inline bool NoteFollows(NoteWalk& walk) {
  if (walk.end == WalkEnd::Walking && walk.position < walk.heldTo) return true;
  return NoteFollowsPastHeld(walk);
}

// Delivers the next note read whole; false once the walk has ended (end says how).
bool NextWalkedNote(NoteWalk& walk, WalkedNote& note);

// True when an empty note whose extra blocks run past the end was delivered
// last: the conversion converts it and counts the walk complete.
bool EndedAfterDeliveredNote(const NoteWalk& walk);

// Walks to the end without texts; true when the notes follow each other
// exactly from the first note up to the end of the file.
bool ChainReachesEnd(const ByteReader& reader);
