// Counts and searches over a few bytes of a text or a header, in loops that
// the compiler turns into vector instructions, or eight bytes at a time: the
// search tests a header and a text at nearly every offset it looks at, and a
// sound archive's walk at every note.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The bytes below 32 other than tab and zero. Counted in blocks of up to 255
// bytes, so that each block's count fits a byte lane.
inline unsigned ControlBytesIn(const unsigned char* bytes, std::size_t count) {
  unsigned found = 0;
  for (std::size_t from = 0; from < count; from += 255) {
    const std::size_t to = std::min(count, from + 255);
    unsigned char block = 0;
    for (std::size_t at = from; at < to; ++at) {
      const unsigned char byte = bytes[at];
      block = static_cast<unsigned char>(block + ((byte < 32) & (byte != '\t') & (byte != 0)));
    }
    found += block;
  }
  return found;
}

// The CR LF pairs (a CR followed by an LF), counted as ControlBytesIn counts.
inline unsigned CrLfPairsIn(const unsigned char* bytes, std::size_t count) {
  unsigned found = 0;
  for (std::size_t from = 0; from + 1 < count; from += 255) {
    const std::size_t to = std::min(count - 1, from + 255);
    unsigned char block = 0;
    for (std::size_t at = from; at < to; ++at) {
      block = static_cast<unsigned char>(block + ((bytes[at] == '\r') & (bytes[at + 1] == '\n')));
    }
    found += block;
  }
  return found;
}

// The first offset in [from, limit) whose byte is below 32, or limit. Eight
// bytes at a time: in a word, (word - 0x20..20) & ~word & 0x80..80 marks the
// first byte below 32 exactly (a borrow reaches only the bytes after it),
// which on a little-endian machine is the lowest marked one.
inline std::size_t FirstControlByte(const unsigned char* bytes, std::size_t from, std::size_t limit) {
  std::size_t at = from;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= limit; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      const std::uint64_t below = (word - 0x2020202020202020u) & ~word & 0x8080808080808080u;
      if (below != 0) return at + static_cast<std::size_t>(std::countr_zero(below) / 8);
    }
  }
  while (at < limit && bytes[at] >= 32) ++at;
  return at;
}
