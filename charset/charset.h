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
struct CharsetTable {
  std::array<Utf8Bytes, 256> entries;
  bool lowerHalfAscii = false;

  const Utf8Bytes& operator[](unsigned char byte) const { return entries[byte]; }
  Utf8Bytes& operator[](unsigned char byte) { return entries[byte]; }
};

// The most bytes one entry holds.
inline constexpr std::size_t Utf8BytesLimit = sizeof(Utf8Bytes::bytes);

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
