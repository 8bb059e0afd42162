// Counts over the first bytes of a text, in loops without branches that the
// compiler turns into vector instructions: the search tests a text at
// nearly every offset it looks at, and a sound archive's walk at every note.
#pragma once

#include <cstddef>

// The bytes below 32 other than tab and zero.
inline unsigned ControlBytesIn(const unsigned char* bytes, std::size_t count) {
  unsigned found = 0;
  for (std::size_t at = 0; at < count; ++at) {
    const unsigned char byte = bytes[at];
    found += static_cast<unsigned>((byte < 32) & (byte != '\t') & (byte != 0));
  }
  return found;
}

// The CR LF pairs (a CR followed by an LF).
inline unsigned CrLfPairsIn(const unsigned char* bytes, std::size_t count) {
  unsigned found = 0;
  for (std::size_t at = 0; at + 1 < count; ++at) {
    found += static_cast<unsigned>((bytes[at] == '\r') & (bytes[at + 1] == '\n'));
  }
  return found;
}
