// Arbitrary bytes salvaged: every byte must be accounted for exactly once (the
// file header, a note or a skipped span, in order), the counts must add up,
// and every note reported intact must be exactly what the plain walk reads
// from that offset; a check, which books the notes of a chain trusted to the
// end without delivering them, must come to the same totals.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "salvage/byte_view.h"
#include "notesfile/note_walk.h"
#include "salvage/resync.h"
#include "salvage/salvage_walk.h"

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "salvage: %s\n", what);
  std::abort();
}

// The note the plain walk reads at offset must be item, byte for byte.
void CheckIntact(const ByteReader& source, const SalvageItem& item) {
  NoteWalk walk = NoteWalkFrom(source, item.offset, true);
  WalkedNote note;
  if (!NextWalkedNote(walk, note)) Finding("an intact note the plain walk cannot read");
  if (note.layout.end != item.end) Finding("an intact note of another length");
  if (NoteTitle(note.header) != NoteTitle(item.header)) Finding("an intact note with another title");
  if (note.text != item.text) Finding("an intact note with another text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ByteReader source = MemoryByteReader(bytes);
  const auto fileSize = static_cast<std::int64_t>(size);
  const auto headerSize = static_cast<std::int64_t>(NotesFileHeaderSize);
  Salvage salvage = BeginSalvage(source);
  const bool intactChain = ArchiveChainReachesEnd(source, NotesFileHeaderSize);

  std::int64_t covered = std::min(fileSize, headerSize);
  std::uint32_t notes = 0;
  std::uint32_t damaged = 0;
  std::int64_t skipped = 0;
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    if (item.offset != covered || item.end <= item.offset || item.end > fileSize) Finding("bytes not accounted once");
    covered = item.end;
    if (item.kind == SalvageItemKind::SkippedBytes) {
      skipped += item.end - item.offset;
      if (intactChain) Finding("bytes skipped in a file whose notes run to its end");
      continue;
    }
    notes += 1;
    if (item.number != notes) Finding("notes not numbered in order");
    if (item.kind == SalvageItemKind::IntactNote) {
      CheckIntact(source, item);
    } else {
      damaged += 1;
      if (intactChain) Finding("a damaged note in a file whose notes run to its end");
    }
  }
  if (fileSize >= headerSize && covered != fileSize) Finding("the walk ended before the end of the file");
  const SalvageTotals& totals = salvage.totals;
  if (!totals.accountingHolds) Finding("the walk's own accounting failed");
  if (totals.intactNotes + totals.damagedNotes != notes || totals.damagedNotes != damaged) Finding("note counts differ");
  if (totals.skippedBytes != skipped) Finding("skipped bytes differ");
  if (fileSize >= headerSize && totals.noteBytes + totals.skippedBytes + headerSize != fileSize) {
    Finding("counts do not add up");
  }
  Salvage check = BeginSalvage(source);
  while (!BookTrustedChain(check) && NextSalvageItem(check, item)) {
  }
  const SalvageTotals& booked = check.totals;
  if (booked.intactNotes != totals.intactNotes || booked.damagedNotes != totals.damagedNotes ||
      booked.noteBytes != totals.noteBytes || booked.skippedBytes != totals.skippedBytes ||
      booked.accountedBytes != totals.accountedBytes || booked.accountingHolds != totals.accountingHolds) {
    Finding("a check's totals differ from the walk's");
  }
  return 0;
}
