#include "platform/writer_thread.h"

#include <semaphore.h>
#include <unistd.h>


#include "platform/fatal.h"
#include "platform/helper_thread.h"
#include "platform/write_all.h"

namespace {

struct HandedWrite {
  int descriptor = -1;
  const char* bytes = nullptr;
  std::size_t count = 0;
  Status result;
};

// The one writer of the process and the writes it was handed, a ring in the
// order handed over. The semaphores order every access: a write belongs to the
// writer thread from the post of handed to the post of written, otherwise to
// the caller.
struct BufferWriter {
  bool started = false;
  bool unavailable = false;  // no thread could be started: writes are made at once
  // A write failed: those handed over after it are not made, so that nothing
  // lands where the failed one should have been. The writing side's own.
  bool failed = false;
  sem_t handed;
  sem_t written;
  HandedWrite writes[MostWritesHandedOver];
  std::size_t oldest = 0;  // the next to be collected
  std::size_t count = 0;   // handed over and not collected
  std::size_t made = 0;    // of those, the oldest ones awaited already (AwaitWriteMade)
};

BufferWriter writer;

// Makes the write unless one before it failed, which then stands for it too.
void MakeWrite(HandedWrite& write) {
  if (writer.failed) {
    write.result = ShortWriteStatus();
    return;
  }
  write.result = WriteAllBytes(write.descriptor, write.bytes, write.count);
  writer.failed = !IsOk(write.result);
}

void* WriteHandedOverBuffers(void*) {
  for (std::size_t next = 0;; next = (next + 1) % MostWritesHandedOver) {
    WaitOn(writer.handed);
    MakeWrite(writer.writes[next]);
    sem_post(&writer.written);
  }
  return nullptr;
}

// Starts the writer thread (StartHelperThread); false when it cannot be started.
bool StartWriter() {
  if (sem_init(&writer.handed, 0, 0) != 0 || sem_init(&writer.written, 0, 0) != 0) return false;
  return StartHelperThread(WriteHandedOverBuffers);
}

}  // namespace

void HandOverWrite(int descriptor, const char* bytes, std::size_t count) {
  if (!writer.started && !writer.unavailable) {
    RegisterFatalFlush(FatalFlush::PendingWrites, AwaitHandedOverWrites);
    writer.started = StartWriter();
    writer.unavailable = !writer.started;
  }
  HandedWrite& write = writer.writes[(writer.oldest + writer.count) % MostWritesHandedOver];
  writer.count += 1;
  write.descriptor = descriptor;
  write.bytes = bytes;
  write.count = count;
  if (writer.unavailable) {
    MakeWrite(write);
    return;
  }
  sem_post(&writer.handed);
}

std::size_t WritesHandedOver() { return writer.count; }

Status CollectWrite() {
  if (writer.count == 0) return StatusOk;
  const HandedWrite& write = writer.writes[writer.oldest];
  writer.oldest = (writer.oldest + 1) % MostWritesHandedOver;
  writer.count -= 1;
  if (writer.made > 0) {
    writer.made -= 1;
  } else if (!writer.unavailable) {
    WaitOn(writer.written);
  }
  return write.result;
}

void AwaitWriteMade(std::size_t index) {
  if (writer.unavailable) return;
  while (writer.made <= index && writer.made < writer.count) {
    WaitOn(writer.written);
    writer.made += 1;
  }
}

void AwaitHandedOverWrites() {
  while (WritesHandedOver() > 0) CollectWrite();
}
