#include "salvage/byte_source.h"

namespace {

const unsigned char* ViewMemory(void* context, std::int64_t offset, std::size_t, std::int64_t) {
  return static_cast<const unsigned char*>(context) + offset;
}

}  // namespace

ByteSource MemoryByteSource(const std::string_view& bytes) {
  // The view only reads; the context is not written through.
  void* start = const_cast<char*>(bytes.data());
  return {start, ViewMemory, static_cast<std::int64_t>(bytes.size())};
}
