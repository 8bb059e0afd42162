// 8-bit character sets decoded into UTF-8, one table entry per byte value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The UTF-8 bytes one byte of the 8-bit set becomes. Some sets give one byte
// a syllable of several characters: TSCII up to four, 12 bytes.
struct Utf8Bytes {
  std::uint8_t length = 0;
  char bytes[15] = {};
};

// One entry per byte value. lowerHalfAscii says that every byte below 0x80
// stands for itself, so that runs of such bytes can be copied whole; a table
// filled by hand leaves it false and is used a byte at a time.
//
// packed (set by PackCharset) says that every entry holds at most four bytes,
// none of them zero but the first, and that CR and LF stand for themselves; the entries are then also laid out
// for conversions without a branch on each byte: words[b] holds b's bytes in
// order, zeros after them; planes[k][b] is byte k of them, lengths[b] their
// count. everyByteItself says that no entry changes its byte.
struct CharsetTable {
  std::array<Utf8Bytes, 256> entries;
  bool lowerHalfAscii = false;
  bool packed = false;
  bool everyByteItself = false;
  alignas(64) std::array<std::array<std::uint8_t, 256>, 4> planes{};
  std::array<std::uint8_t, 256> lengths{};
  std::array<std::uint32_t, 256> words{};

  const Utf8Bytes& operator[](unsigned char byte) const { return entries[byte]; }
  Utf8Bytes& operator[](unsigned char byte) { return entries[byte]; }
};

// The most bytes one entry holds.
inline constexpr std::size_t Utf8BytesLimit = sizeof(Utf8Bytes::bytes);

// Fills the packed layout of table from its entries (and sets packed when
// they fit it). LoadCharset does it; a table filled by hand calls it after.
void PackCharset(CharsetTable& table);

// The table of no set: every byte stands for itself, packed.
const CharsetTable& IdentityCharset();

// The UTF-8 encoding of one character (at most U+10FFFF).
Utf8Bytes EncodeUtf8(char32_t character);

// Fills table for the 8-bit set named name (any name iconv knows, in any
// letter case, with or without the "//" that iconv -l shows), built once
// through iconv. A byte the set does not define
// becomes the character with the same number (0x81 -> U+0081). Returns "" or
// the reason the name cannot be used: unknown, or not an 8-bit set.
std::string LoadCharset(std::string_view name, CharsetTable& table);

// bytes of the 8-bit set decoded with table into UTF-8.
std::string DecodeToUtf8(std::string_view bytes, const CharsetTable& table);
