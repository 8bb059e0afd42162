// Memory that starts at a page boundary, for the files' buffers.
#pragma once

#include <cstddef>
#include <memory>

// The read-ahead keeps every byte at its offset within a page of this size:
// the kernel copies fastest between equal offsets.
inline constexpr std::size_t FilePageSize = 4096;

// Gives a buffer's pages back to the system; size is the buffer's.
struct PageAlignedDelete {
  std::size_t size = 0;
  void operator()(void* bytes) const;
};
template <typename Byte>
using PageAlignedBuffer = std::unique_ptr<Byte[], PageAlignedDelete>;

// size bytes at a page boundary, mapped for the buffer alone (or one of that
// size let go before, kept for it), so that buffers made and let go archive
// after archive never scatter the heap: there aligned blocks of this size
// left gaps that grew it by about 0.5 MiB for each archive converted. Null
// when memory is short.
void* MapPages(std::size_t size);

template <typename Byte>
PageAlignedBuffer<Byte> ReservePageAligned(std::size_t size) {
  return PageAlignedBuffer<Byte>(static_cast<Byte*>(MapPages(size)), PageAlignedDelete{size});
}
