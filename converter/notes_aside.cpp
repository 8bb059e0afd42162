#include "converter/notes_aside.h"

#include <cstring>

#include "notesfile/notes_format.h"
#include "platform/console.h"
#include "platform/worker_threads.h"

namespace {

// A batch's notes and their blocks share the one buffer of its output: the
// notes are copied in from NoteRecordsAt on, and the job writes the blocks
// from the start over them (through a conversion, from as far into the room
// before them as the bounds leave: ConvertBatch). A block writes at most its
// bound less the note's bytes (blockBound) beyond them by its end, and no
// more at any point within it, so that, with the notes placed beyond the
// bounds' excess over them and NoteWriteReach more, no write reaches a byte
// not yet read: NoteWriteReach covers the longest single copy (a title, or a
// line copied 112 bytes at a time, platform/output_file.h). The bound holds
// the blocks within the buffer.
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

// Converts the batch's blocks, written from blocksAt on, in place: each into
// the buffer from its start on, as long as its conversion stays
// ConversionLead bytes behind what it reads (platform/output_file.h). The
// blocks are written as far into the room before the notes as their bounds
// leave, so that conversions that grow by a few bytes in a hundred (UTF-8
// of mostly ASCII text) or shrink (--eol=lf) convert every note: on the
// bench archive with an 8-bit letter in ten, 93,910 notes of 93,916 with -u
// --eol=lf and with -c CP437. The rest is converted as it is placed. The
// conversion stays inside the pages the notes took.
void ConvertBatch(NoteBatch& batch, std::size_t blocksAt) {
  char* const buffer = batch.blocks.buffer.get();
  const OutputConversion& conversion = *batch.conversion;
  char* out = buffer;
  std::size_t start = blocksAt;
  std::uint32_t note = 0;
  for (; note < batch.count; ++note) {
    const std::string_view block(buffer + start, batch.ends[note] - start);
    // The bound, quick to find, and the growth itself where the bound is short of the room.
    const auto gap = static_cast<std::size_t>(block.data() - out);
    if (gap < ConversionLead) break;
    const std::size_t room = gap - ConversionLead;
    if (ConversionGrowthBound(conversion, block) > room && ConversionGrowth(conversion, block) > room) break;
    out = ConvertInMemory(conversion, block, out);
    start = batch.ends[note];
    batch.ends[note] = static_cast<std::uint32_t>(out - buffer);
  }
  batch.converted = note;
  batch.restAt = start;
}

// The job: every note of the batch written by the note writer into the
// batch's own output, over the notes already read; then, with a conversion,
// converted.
void WriteBatch(void* job) {
  NoteBatch& batch = *static_cast<NoteBatch*>(job);
  // The room before the notes that the bounds' excess leaves.
  const std::size_t excess = batch.bound - batch.used;
  const std::size_t spare = NoteRecordsAt - NoteWriteReach > excess ? NoteRecordsAt - NoteWriteReach - excess : 0;
  const std::size_t blocksAt = batch.conversion != nullptr ? spare / 64 * 64 : 0;
  batch.blocks.used = blocksAt;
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
  batch.converted = 0;
  batch.restAt = blocksAt;
  if (batch.conversion != nullptr) ConvertBatch(batch, blocksAt);
}

// Takes the blocks of notes [from, to) of a batch, the first starting at
// start, into the sink, each after its dot, in note order: converted ones as
// they are, the others through the output's conversion. A failed write shows
// when a buffer of the output fills and the next is needed
// (platform/output_file.h), in the note whose block, as the output takes it,
// holds the first byte beyond the buffer: so the blocks up to that one go in
// one write after their dots, and so on; without dots all go in one write.
// The same bytes, dots and failures as a write of each note. Blocks the
// output still converts, which changes how many bytes each takes, and the
// first note, before which the output is emptied, go a note at a time.
void PlaceBlocks(const NotesAside& aside, const NoteBatch& batch, NoteSink& sink, std::size_t start,
                 std::uint32_t from, std::uint32_t to, bool converted) {
  if (from == to) return;
  const char* const blocks = batch.blocks.buffer.get();
  if (aside.quiet) {
    SinkNoteBlocks(sink, std::string_view(blocks + start, batch.ends[to - 1] - start), to - from, converted);
    return;
  }
  const OutputFile& output = *sink.output;
  const bool byNote = !converted && output.conversion != nullptr;
  for (std::uint32_t i = from; i < to;) {
    std::uint32_t last = i;
    if (!byNote && sink.notes > 0) {
      const std::size_t room = OutputBufferSize - output.used;
      while (last + 1 < to && batch.ends[last] - start <= room) ++last;
    }
    for (std::uint32_t dot = i; dot <= last; ++dot) ConsoleWriteProgressDot();
    SinkNoteBlocks(sink, std::string_view(blocks + start, batch.ends[last] - start), last - i + 1, converted);
    start = batch.ends[last];
    i = last + 1;
  }
}

// Takes a batch's blocks into the sink: those the job converted, then the rest.
void PlaceBatch(const NotesAside& aside, NoteBatch& batch, NoteSink& sink) {
  const auto count = static_cast<std::uint32_t>(batch.count);
  PlaceBlocks(aside, batch, sink, 0, 0, batch.converted, true);
  PlaceBlocks(aside, batch, sink, batch.restAt, batch.converted, count, false);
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
    const OutputConversion* conversion = sink.output->conversion;
    batch.conversion = conversion != nullptr && ConvertsInMemory(*conversion) ? conversion : nullptr;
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
