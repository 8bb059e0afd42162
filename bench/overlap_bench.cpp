// Copies a file as the programs move their bytes: the read-ahead's size read
// at a time, copied into the ring of output buffers, each full buffer written
// out at an aligned offset. Only the way the full buffers are written differs:
//   overlap_bench serial INPUT OUTPUT   each write made at once
//   overlap_bench thread INPUT OUTPUT   handed over to the programs' writer thread
//   overlap_bench uring INPUT OUTPUT    io_uring, buffered writes run aside (IOSQE_ASYNC)
// Timed beside cat by hyperfine, it shows what the overlap alone gains.
#include <fcntl.h>
#include <liburing.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/write_all.h"
#include "platform/writer_thread.h"

namespace {

enum class Mode { Serial, Thread, Uring };

struct Writes {
  Mode mode = Mode::Serial;
  int descriptor = -1;
  std::int64_t offset = 0;
  io_uring ring{};
  bool busy[OutputBufferCount] = {};  // io_uring: the buffer's write is under way
};

// Waits until buffer's earlier write, if any, is done; false when a write
// failed. The writer thread's are collected before the next hand-over instead.
bool Free(Writes& writes, std::size_t buffer) {
  while (writes.mode == Mode::Uring && writes.busy[buffer]) {
    io_uring_cqe* completion = nullptr;
    if (io_uring_wait_cqe(&writes.ring, &completion) != 0) return false;
    const bool whole = completion->res == static_cast<int>(OutputBufferSize);
    writes.busy[io_uring_cqe_get_data64(completion)] = false;
    io_uring_cqe_seen(&writes.ring, completion);
    if (!whole) return false;
  }
  return true;
}

// Waits for every write under way; false when one failed.
bool FreeAll(Writes& writes) {
  while (writes.mode == Mode::Thread && WritesHandedOver() > 0) {
    if (!IsOk(CollectWrite())) return false;
  }
  for (std::size_t buffer = 0; buffer < OutputBufferCount; ++buffer) {
    if (!Free(writes, buffer)) return false;
  }
  return true;
}

// Writes the full buffer, or hands it over; false when a write failed.
bool WriteFull(Writes& writes, std::size_t buffer, const char* bytes) {
  if (writes.mode == Mode::Serial) {
    if (!IsOk(WriteAllBytes(writes.descriptor, bytes, OutputBufferSize))) return false;
  } else if (writes.mode == Mode::Thread) {
    // As the programs do: up to OutputBufferCount - 1 writes under way.
    if (WritesHandedOver() == OutputBufferCount - 1 && !IsOk(CollectWrite())) return false;
    HandOverWrite(writes.descriptor, bytes, OutputBufferSize);
  } else {
    io_uring_sqe* entry = io_uring_get_sqe(&writes.ring);
    io_uring_prep_write(entry, writes.descriptor, bytes, OutputBufferSize, static_cast<__u64>(writes.offset));
    io_uring_sqe_set_flags(entry, IOSQE_ASYNC);
    io_uring_sqe_set_data64(entry, buffer);
    if (io_uring_submit(&writes.ring) != 1) return false;
    writes.busy[buffer] = true;
  }
  writes.offset += static_cast<std::int64_t>(OutputBufferSize);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: overlap_bench serial|thread|uring INPUT OUTPUT\n");
    return 2;
  }
  const std::string_view name = argv[1];
  Writes writes;
  writes.mode = name == "thread" ? Mode::Thread : name == "uring" ? Mode::Uring : Mode::Serial;
  if (writes.mode == Mode::Uring && io_uring_queue_init(2 * OutputBufferCount, &writes.ring, 0) != 0) {
    std::fprintf(stderr, "io_uring is not available\n");
    return 1;
  }
  const int input = open(argv[2], O_RDONLY);
  writes.descriptor = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (input < 0 || writes.descriptor < 0) {
    std::perror("open");
    return 1;
  }
  PageAlignedBuffer<char> readAhead = ReservePageAligned<char>(InputBufferSize);
  PageAlignedBuffer<char> buffers[OutputBufferCount];
  for (PageAlignedBuffer<char>& buffer : buffers) buffer = ReservePageAligned<char>(OutputBufferSize);
  std::size_t current = 0;
  std::size_t used = 0;
  std::int64_t position = 0;
  for (;;) {
    const ssize_t got = pread(input, readAhead.get(), InputBufferSize, position);
    if (got <= 0) break;
    position += got;
    for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
      const std::size_t take = std::min(static_cast<std::size_t>(got) - done, OutputBufferSize - used);
      std::memcpy(buffers[current].get() + used, readAhead.get() + done, take);
      used += take;
      done += take;
      if (used < OutputBufferSize) continue;
      if (!WriteFull(writes, current, buffers[current].get())) return 1;
      current = (current + 1) % OutputBufferCount;
      if (!Free(writes, current)) return 1;
      used = 0;
    }
  }
  if (!FreeAll(writes)) return 1;
  if (pwrite(writes.descriptor, buffers[current].get(), used, writes.offset) != static_cast<ssize_t>(used)) return 1;
  return close(writes.descriptor) == 0 ? 0 : 1;
}
