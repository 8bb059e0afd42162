// Notes written aside: the plain walk's notes copied in batches, each batch's
// note blocks written by the program's note writer on a worker thread
// (platform/worker_threads.h) into memory of its own while the walk goes on,
// then taken into the sink in note order, each with its progress dot just
// before it, as the walk would have written it: the same bytes, the same
// dots, and a failed write of the output found in the same note. Through a
// packed conversion the worker converts the blocks too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "converter/note_sink.h"
#include "platform/output_file.h"
#include "platform/page_memory.h"

// Batches in memory at once: one filled by the walk while the others are
// written by the workers or wait to be taken into the sink.
inline constexpr std::size_t NoteBatchCount = 3;
// The workers started for them.
inline constexpr std::size_t NoteBatchWorkers = 2;
// The output's spares that the run takes in turn (UseFewerOutputSpares):
// with two of three the writer thread lags nearly as far (63.8 against 61.3
// ms on the 256 MiB bench archive), with one too little (about 85 ms); the
// third's 256 KiB are left untouched.
inline constexpr std::size_t NoteBatchOutputSpares = 2;
// The most notes in one batch.
inline constexpr std::size_t NotesInBatch = 4096;

struct NoteBatch {
  // The notes, one after another in blocks.buffer (converter/notes_aside.cpp):
  // the title's length and the stored text's (two bytes each, in the
  // machine's order), the title, the text; the bytes they take.
  std::size_t used = 0;
  std::size_t count = 0;
  // The most their blocks can take, within OutputBufferSize: the job's
  // writes never fill its output, which is then never written out.
  std::size_t bound = 0;
  // The blocks, written by the job into blocks.buffer over the notes; the end
  // of each. With a conversion, the first converted notes' blocks are
  // converted by the job, from the buffer's start on, and the rest start at
  // restAt, to be converted as they are written.
  OutputFile blocks;
  std::uint32_t ends[NotesInBatch];
  std::uint32_t converted = 0;
  std::size_t restAt = 0;
  WriteNoteOperation writeNote = nullptr;
  // The output's conversion, when the job can make it (ConvertsInMemory).
  const OutputConversion* conversion = nullptr;
};

struct NotesAside {
  std::unique_ptr<NoteBatch[]> batches;
  NoteBlockBoundOperation blockBound = nullptr;
  std::size_t filling = 0;  // the batch the walk fills
  std::size_t handed = 0;   // batches handed to the workers, the oldest just before filling
  bool quiet = false;       // no progress dots
};

// Reserves the batches and starts the workers: false, with nothing held,
// when memory is short or no thread can be started (the walk then writes
// each note itself). The sink's output then takes fewer of its spares.
bool BeginNotesAside(NotesAside& aside, NoteSink& sink, NoteBlockBoundOperation blockBound, bool quiet);

// Takes a walked note (title and text as stored, which are copied): into the
// batch being filled, which is handed over first when the note does not fit;
// a batch is taken into sink when its place is needed again.
void WriteNoteAside(NotesAside& aside, NoteSink& sink, std::string_view title, std::string_view text);

// Hands over the batch being filled and takes every batch handed over into
// sink, in order: afterwards every note taken is in the sink, as if the walk
// had written each itself.
void PlaceNotesAside(NotesAside& aside, NoteSink& sink);

// Places what is still aside and lets go of the batches.
void EndNotesAside(NotesAside& aside, NoteSink& sink);
