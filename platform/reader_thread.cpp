#include "platform/reader_thread.h"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>

#include "platform/helper_thread.h"

namespace {

struct HandedRead {
  int descriptor = -1;
  unsigned char* bytes = nullptr;
  std::size_t count = 0;
  std::int64_t offset = 0;
  bool ahead = false;  // made by the thread
  Status result;
  std::size_t delivered = 0;
};

// The one reader of the process and the reads it was handed, a ring in the
// order handed over. A read handed to the thread belongs to it from the post
// of handed to the post of read, otherwise to the caller.
struct BufferReader {
  bool started = false;
  bool unavailable = false;  // no thread could be started
  sem_t handed;
  sem_t read;
  HandedRead reads[MostReadsHandedOver];
  std::size_t oldest = 0;  // the next to be collected
  std::size_t count = 0;   // handed over and not collected
  // The slots of the reads handed to the thread, in order: its k-th wake
  // makes the k-th of them (the others are made by the caller).
  std::size_t queued[MostReadsHandedOver] = {};
  std::size_t queuedCount = 0;  // the caller's count of them
};

BufferReader reader;

void MakeRead(HandedRead& read) {
  read.result = ReadAllAt(read.descriptor, read.bytes, read.count, read.offset, read.delivered);
}

void* ReadHandedOverBuffers(void*) {
  for (std::size_t next = 0;; next = (next + 1) % MostReadsHandedOver) {
    WaitOn(reader.handed);
    MakeRead(reader.reads[reader.queued[next]]);
    sem_post(&reader.read);
  }
  return nullptr;
}

// A child forked from the process has no reader thread: it starts its own
// when it needs one, with no read handed over.
void ForgetReaderInChild() {
  reader.started = false;
  reader.unavailable = false;
  reader.oldest = 0;
  reader.count = 0;
  reader.queuedCount = 0;
}

}  // namespace

Status ReadAllAt(int descriptor, unsigned char* bytes, std::size_t count, std::int64_t offset, std::size_t& delivered) {
  delivered = 0;
  while (delivered < count) {
    const ssize_t got = pread(descriptor, bytes + delivered, count - delivered, offset + static_cast<std::int64_t>(delivered));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FailedStatus(errno);
    if (got == 0) return ShortReadStatus();
    delivered += static_cast<std::size_t>(got);
  }
  return StatusOk;
}

bool StartReaderThread() {
  if (reader.started || reader.unavailable) return reader.started;
  static bool forkHandled = false;
  if (!forkHandled) forkHandled = pthread_atfork(nullptr, nullptr, ForgetReaderInChild) == 0;
  reader.unavailable = true;
  if (!forkHandled) return false;
  if (sem_init(&reader.handed, 0, 0) != 0 || sem_init(&reader.read, 0, 0) != 0) return false;
  const bool started = StartHelperThread(ReadHandedOverBuffers);
  reader.started = started;
  reader.unavailable = !started;
  return started;
}

void HandOverRead(int descriptor, unsigned char* bytes, std::size_t count, std::int64_t offset, bool ahead) {
  const std::size_t slot = (reader.oldest + reader.count) % MostReadsHandedOver;
  HandedRead& read = reader.reads[slot];
  reader.count += 1;
  read.descriptor = descriptor;
  read.bytes = bytes;
  read.count = count;
  read.offset = offset;
  read.ahead = ahead && reader.started;
  read.result = StatusOk;
  read.delivered = 0;
  if (!read.ahead) return;
  reader.queued[reader.queuedCount % MostReadsHandedOver] = slot;
  reader.queuedCount += 1;
  sem_post(&reader.handed);
}

std::size_t ReadsHandedOver() { return reader.count; }

Status CollectRead(std::size_t& delivered) {
  delivered = 0;
  if (reader.count == 0) return StatusOk;
  HandedRead& read = reader.reads[reader.oldest];
  reader.oldest = (reader.oldest + 1) % MostReadsHandedOver;
  reader.count -= 1;
  if (read.ahead) {
    WaitOn(reader.read);
  } else {
    MakeRead(read);
  }
  delivered = read.delivered;
  return read.result;
}

void DropHandedOverReads() {
  while (reader.count > 0) {
    HandedRead& read = reader.reads[reader.oldest];
    reader.oldest = (reader.oldest + 1) % MostReadsHandedOver;
    reader.count -= 1;
    if (read.ahead) WaitOn(reader.read);
  }
}
