#include "platform/writer_thread.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fatal.h"
#include "platform/write_all.h"

namespace {

// The writer thread needs a few pages of stack only; its whole stack counts
// towards the run's memory once touched.
#ifdef LMN_SANITIZE
constexpr std::size_t WriterStackSize = 1024 * 1024;
#else
constexpr std::size_t WriterStackSize = 64 * 1024;
#endif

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
};

BufferWriter writer;

void WaitOn(sem_t& semaphore) {
  while (sem_wait(&semaphore) != 0 && errno == EINTR) {
  }
}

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

// Starts the writer thread with every signal blocked, so that the interrupt
// handler only ever runs on the main thread; false when it cannot be started.
bool StartWriter() {
  if (sem_init(&writer.handed, 0, 0) != 0 || sem_init(&writer.written, 0, 0) != 0) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started = pthread_attr_setstacksize(&attributes, WriterStackSize) == 0 &&
                 pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  started = started && pthread_create(&thread, &attributes, WriteHandedOverBuffers, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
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
  if (!writer.unavailable) WaitOn(writer.written);
  return write.result;
}

void AwaitHandedOverWrites() {
  while (WritesHandedOver() > 0) CollectWrite();
}
