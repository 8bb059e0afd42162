#include "platform/page_memory.h"

#include <sys/mman.h>

#include <mutex>

namespace {

// Buffers let go, kept for the next buffer of their size: a run that converts
// archive after archive makes the same few buffers each time, and mapping
// them anew (a mapping, its page faults, an unmapping that stops every
// thread's view of it) cost 20 microseconds an archive. At most KeptBuffers
// are kept (an archive's input and output take five); the others are
// unmapped, as are some of the six of the notes written aside, which only a
// large archive makes (and whose mappings its run of 4 MiB or more pays for).
constexpr std::size_t KeptBuffers = 8;
struct KeptBuffer {
  void* bytes = nullptr;
  std::size_t size = 0;
};
std::mutex keptLock;
KeptBuffer kept[KeptBuffers];
std::size_t keptCount = 0;

}  // namespace

void PageAlignedDelete::operator()(void* bytes) const {
  {
    const std::lock_guard<std::mutex> lock(keptLock);
    if (keptCount < KeptBuffers) {
      kept[keptCount++] = {bytes, size};
      return;
    }
  }
  munmap(bytes, size);
}

void* MapPages(std::size_t size) {
  {
    const std::lock_guard<std::mutex> lock(keptLock);
    for (std::size_t i = keptCount; i-- > 0;) {
      if (kept[i].size == size) {
        void* const bytes = kept[i].bytes;
        kept[i] = kept[--keptCount];
        return bytes;
      }
    }
  }
  void* const pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}
