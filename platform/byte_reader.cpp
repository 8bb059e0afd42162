#include "platform/byte_reader.h"

#include <algorithm>

namespace {

Result<ByteSpan> ReadMemory(const ByteReader& reader, std::int64_t offset, std::size_t count) {
  const auto* start = static_cast<const unsigned char*>(reader.context);
  if (offset >= reader.size) return {{start + reader.size, 0, reader.size}, {}};
  (void)count;  // everything from offset on is held
  return {{start + offset, static_cast<std::size_t>(reader.size - offset), reader.size}, {}};
}

bool HoldsMemory(const ByteReader& reader, std::int64_t offset) { return offset >= 0 && offset < reader.size; }

}  // namespace

ByteReader MemoryByteReader(std::string_view bytes) {
  // The reader only reads; the context is not written through.
  void* start = const_cast<char*>(bytes.data());
  return {start, ReadMemory, HoldsMemory, static_cast<std::int64_t>(bytes.size())};
}
