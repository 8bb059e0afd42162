// What a walked note becomes: a block of the output file, written by the
// program's note writer, or a file of its own in an export (--split). Both
// walks, the plain one and the salvage, feed the same sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "charset/charset.h"
#include "export/note_export.h"
#include "notesfile/damage_finding.h"
#include "platform/byte_reader.h"
#include "platform/output_file.h"

// Writes one note block; title and text are the bytes before their first zero.
// Failures are fatal; nothing is kept after the call.
using WriteNoteOperation = void (*)(OutputFile& output, std::string_view title, std::string_view text);

// The most bytes a note block of a note writer takes for a title and a stored
// text of these sizes (of which the bytes before the first zero are written).
// The writer must also write a block over its own title and text when they
// lie beyond the bound's excess over their sizes and 512 bytes more, never
// reaching a byte before it has read it (converter/notes_aside.cpp).
using NoteBlockBoundOperation = std::size_t (*)(std::size_t title, std::size_t text);

// What the notes become in an output file: blocks of the program's note
// writer, or the formats for other programs, UTF-8 already (the output's
// conversion then changes line ends only).
enum class SinkFormat { NoteBlocks, JsonLines, Enex };

struct NoteSink {
  // The notes go into output, through writeNote, unless noteExport is set.
  OutputFile* output = nullptr;
  WriteNoteOperation writeNote = nullptr;
  // Set for a writer whose blocks the plain walk of a large input has written
  // aside, on worker threads (converter/notes_aside.h); null: never.
  NoteBlockBoundOperation blockBound = nullptr;
  NoteExport* noteExport = nullptr;
  SinkFormat format = SinkFormat::NoteBlocks;
  bool salvage = false;              // JSON Lines carry each note's damage
  std::string_view application;      // the program, named in an ENEX file
  // The set the texts are converted from: file names and the index take the
  // titles converted so. Null: titles as they are.
  const CharsetTable* titleCharset = nullptr;
  std::uint32_t notes = 0;  // notes taken so far
  // Skipped bytes before the first note, marked once that note comes: an
  // output that was there is not touched until a note is about to be written.
  std::vector<DamageFinding> skippedBeforeFirst;
  // The input the skipped bytes are read from, for the readable runs written
  // after their mark in note blocks; null: the mark alone.
  const ByteReader* skippedSource = nullptr;
};

// Takes one note, read whole or damaged (mark, when not empty, stands on a
// line before its block): the output is emptied before the first. Failed
// when the export could not create the note's file.
Status SinkNote(NoteSink& sink, std::string_view title, std::string_view text, std::string_view mark);

// Takes count note blocks that the sink's note writer wrote already, into
// memory of its own (notes written aside), as SinkNote would have written
// them: the output is emptied before the first. converted: the blocks went
// through the output's conversion already, and are written as they are.
void SinkNoteBlocks(NoteSink& sink, std::string_view blocks, std::uint32_t count, bool converted);

// Marks skipped bytes in the output, as a block of their own; an export, JSON
// Lines and ENEX have no place for them (the damage report says what was skipped).
// With skippedSource, the mark of bytes in which no note could be found is
// followed by their readable runs (ReadableScan, with the output's set), each
// between "[unverified text from byte X]" and "[unverified text to byte Y]",
// written as the output writes text (its set and line ends) but not wrapped:
// they are not known to be one note's text, and so stand as they lie in the
// file. The bytes are read in pieces of at most LongestByteSpan, through the
// input's read-ahead, which the walk then reads again: a walk keeps no view
// of the input from one item to the next.
void SinkSkipped(NoteSink& sink, const DamageFinding& skipped);

// Ends the output of a walk that stopped at damage: an ENEX file is closed
// with its end, so that the notes before the damage stay a well-formed file,
// and what is buffered is written out. An export has nothing to end.
void EndSinkAtDamage(NoteSink& sink);

// Writes out and closes what the notes went into, before the summary, so that
// a failure comes before any claim of success: the index of an export, or the
// output. An output without a note stays open for the closing to erase.
void CloseSink(NoteSink& sink);
