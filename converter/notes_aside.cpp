#include "converter/notes_aside.h"

#include <cstring>

#include "notesfile/notes_format.h"
#include "platform/console.h"
#include "platform/worker_threads.h"

namespace {

// A batch's notes and their blocks share the one buffer of its output: the
// notes are copied in from NoteRecordsAt on, and the job writes the blocks
// from the start over them. A block writes at most its bound less the note's
// bytes (blockBound) beyond them by its end, and no more at any point within
// it, so that, with the notes placed beyond the bounds' excess over them and
// NoteWriteReach more, no write reaches a byte not yet read: NoteWriteReach
// covers the longest single copy (a title, or a line copied 112 bytes at a
// time, platform/output_file.h). The bound holds the blocks within the buffer.
constexpr std::size_t NoteRecordsAt = 8 * 1024;
constexpr std::size_t NoteWriteReach = 512;
constexpr std::size_t NoteRecordHead = 4;
static_assert(NoteWriteReach >= NoteHeaderSize + ShortLineCopySize);
static_assert(NoteRecordsAt + NoteRecordHead + NoteHeaderSize + LongestNoteText <= OutputBufferSize);
// A batch is handed over before its notes pass this (a note larger than that
// goes alone): the pages of a batch that are touched are what the notes aside
// cost in memory. Measured on the 256 MiB bench archive (three batches, two
// workers, notes and blocks then apart): 48 KiB as fast as 256 KiB (77
// against 78 ms), 32 KiB far slower (hand-overs).
constexpr std::size_t NoteBatchFill = 48 * 1024;

// The job: every note of the batch written by the note writer into the
// batch's own output, over the notes already read.
void WriteBatch(void* job) {
  NoteBatch& batch = *static_cast<NoteBatch*>(job);
  batch.blocks.used = 0;
  const char* at = batch.blocks.buffer.get() + NoteRecordsAt;
  for (std::size_t i = 0; i < batch.count; ++i) {
    std::uint16_t lengths[2];
    std::memcpy(lengths, at, sizeof lengths);
    at += NoteRecordHead;
    const std::string_view title(at, lengths[0]);
    at += lengths[0];
    const std::string_view text = TextBeforeZero(std::string_view(at, lengths[1]));
    at += lengths[1];
    batch.writeNote(batch.blocks, title, text);
    batch.ends[i] = static_cast<std::uint32_t>(batch.blocks.used);
  }
}

// Takes a batch's blocks into the sink, each after its dot, in note order.
// A failed write shows when a buffer of the output fills and the next is
// needed (platform/output_file.h), in the note whose block holds the first
// byte beyond the buffer: so the blocks up to that one go in one write after
// their dots, and so on; without dots all go in one write. The same bytes,
// dots and failures as a write of each note. Through a conversion, which
// changes how many bytes each block takes, and for the first note, before
// which the output is emptied, a note at a time.
void PlaceBatch(const NotesAside& aside, NoteBatch& batch, NoteSink& sink) {
  const char* const blocks = batch.blocks.buffer.get();
  const auto count = static_cast<std::uint32_t>(batch.count);
  if (aside.quiet) {
    SinkNoteBlocks(sink, std::string_view(blocks, batch.blocks.used), count);
  } else {
    const OutputFile& output = *sink.output;
    const bool byNote = output.conversion != nullptr;
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < count;) {
      std::uint32_t last = i;
      if (!byNote && sink.notes > 0) {
        const std::size_t room = OutputBufferSize - output.used;
        while (last + 1 < count && batch.ends[last] - start <= room) ++last;
      }
      for (std::uint32_t dot = i; dot <= last; ++dot) ConsoleWriteProgressDot();
      SinkNoteBlocks(sink, std::string_view(blocks + start, batch.ends[last] - start), last - i + 1);
      start = batch.ends[last];
      i = last + 1;
    }
  }
  batch.used = 0;
  batch.count = 0;
  batch.bound = 0;
}

// Collects the oldest batch handed over and takes it into the sink.
void PlaceOldest(NotesAside& aside, NoteSink& sink) {
  const std::size_t oldest = (aside.filling + NoteBatchCount - aside.handed) % NoteBatchCount;
  CollectJob();
  aside.handed -= 1;
  PlaceBatch(aside, aside.batches[oldest], sink);
}

// Hands the batch being filled over and moves on to the next, whose blocks
// are taken into the sink first when it is still handed over.
void HandOverFilling(NotesAside& aside, NoteSink& sink) {
  HandOverJob(WriteBatch, &aside.batches[aside.filling]);
  aside.handed += 1;
  aside.filling = (aside.filling + 1) % NoteBatchCount;
  if (aside.handed == NoteBatchCount) PlaceOldest(aside, sink);
}

}  // namespace

bool BeginNotesAside(NotesAside& aside, NoteSink& sink, NoteBlockBoundOperation blockBound, bool quiet) {
  aside = {};
  if (StartWorkerThreads(NoteBatchWorkers) == 0) return false;
  // Left unset, the ends of the notes take memory only as far as a batch's notes reach.
  aside.batches = std::make_unique_for_overwrite<NoteBatch[]>(NoteBatchCount);
  for (std::size_t i = 0; i < NoteBatchCount; ++i) {
    NoteBatch& batch = aside.batches[i];
    batch.blocks.buffer = ReservePageAligned<char>(OutputBufferSize);
    batch.writeNote = sink.writeNote;
    if (batch.blocks.buffer == nullptr) {
      aside = {};
      return false;
    }
  }
  aside.blockBound = blockBound;
  aside.quiet = quiet;
  UseFewerOutputSpares(*sink.output, NoteBatchOutputSpares);
  return true;
}

void WriteNoteAside(NotesAside& aside, NoteSink& sink, std::string_view title, std::string_view text) {
  const std::size_t bytes = NoteRecordHead + title.size() + text.size();
  const std::size_t bound = aside.blockBound(title.size(), text.size());
  NoteBatch* batch = &aside.batches[aside.filling];
  // The bounds' excess over the notes, within the room before them.
  const std::size_t excess = batch->bound - batch->used + (bound - bytes);
  if (batch->count > 0 &&
      (batch->count == NotesInBatch || batch->used + bytes > NoteBatchFill || excess > NoteRecordsAt - NoteWriteReach)) {
    HandOverFilling(aside, sink);
    batch = &aside.batches[aside.filling];
  }
  const std::uint16_t lengths[2] = {static_cast<std::uint16_t>(title.size()), static_cast<std::uint16_t>(text.size())};
  char* at = batch->blocks.buffer.get() + NoteRecordsAt + batch->used;
  std::memcpy(at, lengths, sizeof lengths);
  // An empty view may hold no pointer at all, which memcpy must not be given.
  if (!title.empty()) std::memcpy(at + NoteRecordHead, title.data(), title.size());
  if (!text.empty()) std::memcpy(at + NoteRecordHead + title.size(), text.data(), text.size());
  batch->used += bytes;
  batch->count += 1;
  batch->bound += bound;
}

void PlaceNotesAside(NotesAside& aside, NoteSink& sink) {
  if (aside.batches == nullptr) return;
  if (aside.batches[aside.filling].count > 0) HandOverFilling(aside, sink);
  while (aside.handed > 0) PlaceOldest(aside, sink);
}

void EndNotesAside(NotesAside& aside, NoteSink& sink) {
  PlaceNotesAside(aside, sink);
  aside = {};
}
