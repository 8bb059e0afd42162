/*
 * Tells a notes file with a damaged header from a file that holds no notes. The size is checked
 * first, then the header is probed, and just a header that fails that probe leads to the search
 * for notes.
 */
#include "salvage/damaged_header.h"

#include "notesfile/note_walk.h"
#include "notesfile/notes_format.h"
#include "salvage/resync.h"

bool NotesFollowDamagedHeader(const ByteReader& source) {
  const auto first = static_cast<std::int64_t>(NotesFileHeaderSize);
  if (source.size < first + static_cast<std::int64_t>(NoteHeaderSize)) return false;
  const NoteWalk probe = BeginNoteWalk(source, false);
  if (probe.end != WalkEnd::NotNotesFile && probe.end != WalkEnd::UnknownVersion) return false;
  // FindNextNote runs only when the chain check fails; a result of source.size means no note was
  // found.
  return ArchiveChainReachesEnd(source, first) || FindNextNote(source, first) < source.size;
}

std::string DamagedHeaderReportLine() {
  return "bytes 0 to " + std::to_string(NotesFileHeaderSize - 1) +
         ", the file header, are damaged: notes were looked for from byte " + std::to_string(NotesFileHeaderSize);
}
