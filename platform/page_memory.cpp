#include "platform/page_memory.h"

#include <new>

void PageAlignedDelete::operator()(void* bytes) const { ::operator delete[](bytes, std::align_val_t(FilePageSize)); }

void* ReservePageAligned(std::size_t size) {
  return ::operator new[](size, std::align_val_t(FilePageSize), std::nothrow);
}
