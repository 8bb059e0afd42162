// The plain walk: the notes one after the other from the file header on, as
// the conversion reads them, stopping where a note cannot be read whole.
#pragma once

#include <cstdint>
#include <string_view>

#include "notesfile/notes_format.h"
#include "salvage/byte_source.h"
#include "salvage/damage_report.h"
#include "salvage/note_coding.h"

struct WalkedNote {
  std::uint32_t number = 0;  // from 1
  NoteLayout layout;
  NoteHeader header;
  // The text bytes as stored, zeros included; valid until the next step.
  // Empty when the walk does not view texts.
  std::string_view text;
};

struct NoteWalk {
  ByteSource source;
  std::int64_t position = NotesFileHeaderSize;
  std::uint32_t notes = 0;
  bool viewTexts = true;
  bool ended = false;
  bool damaged = false;   // it ended at finding, not at the end of the file
  DamageFinding finding;
};

// A walk from the first note of source (a file of at least 21 bytes).
NoteWalk BeginNoteWalk(const ByteSource& source, bool viewTexts = true);

// Delivers the next note; false at the end of the file, or where a note
// cannot be read whole (walk.damaged, walk.finding). A note whose text is
// empty and whose extra blocks run past the end is delivered, as a conversion
// converts it, and the walk then ends damaged with that finding.
bool NextWalkedNote(NoteWalk& walk, WalkedNote& note);

// Walks to the end without viewing texts; true when the notes follow each
// other exactly from the first note up to the end of the file.
bool ChainReachesEnd(const ByteSource& source);
