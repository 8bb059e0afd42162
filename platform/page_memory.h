// Memory that starts at a page boundary, for the files' buffers.
#pragma once

#include <cstddef>
#include <memory>

// The read-ahead keeps every byte at its offset within a page of this size:
// the kernel copies fastest between equal offsets.
inline constexpr std::size_t FilePageSize = 4096;

// A buffer that starts at a page boundary; reserved by ReservePageAligned.
struct PageAlignedDelete {
  void operator()(void* bytes) const;
};
template <typename Byte>
using PageAlignedBuffer = std::unique_ptr<Byte[], PageAlignedDelete>;

// size bytes at a page boundary; null when memory is short.
void* ReservePageAligned(std::size_t size);
